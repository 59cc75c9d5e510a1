# Install-time part of the game's component: the desktop entry names the program
# where this install puts it.
set(DECANT_GAME_PROGRAM "${CMAKE_INSTALL_PREFIX}/${DECANT_INSTALL_GAMESDIR}/decant")
string(MD5 stage "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(stage "${DECANT_PACKAGING_STAGE}/${stage}")
configure_file("${DECANT_PACKAGING_SOURCE}/game/decant.desktop.in" "${stage}/decant.desktop" @ONLY)
file(INSTALL "${stage}/decant.desktop" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
