# Where `cmake --install` and the Debian packages put things, as paths relative to
# the install prefix (Debian's: the game in games/, the server in bin/, the data in
# share/decant). Included before the programs so they can find their data relative
# to where they are installed.
include(GNUInstallDirs)
set(DECANT_INSTALL_GAMESDIR "games" CACHE STRING "Where the game program goes, under the prefix")
set(DECANT_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/decant"
    CACHE STRING "Where the game's and the server's data go, under the prefix")

# The data folder seen from the installed game, so a whole installed tree can move
# (a package unpacked into a scratch root, another prefix) and still find its data.
file(RELATIVE_PATH DECANT_GAME_DATA_FROM_PROGRAM "/prefix/${DECANT_INSTALL_GAMESDIR}"
     "/prefix/${DECANT_INSTALL_DATADIR}")
