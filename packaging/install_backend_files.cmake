# Install-time part of the backend's component: the unit and the settings name the
# program, the title data and the settings file where this install puts them.
set(prefix "${CMAKE_INSTALL_PREFIX}")
# As GNUInstallDirs: the system's own prefix keeps its settings in /etc.
if(prefix STREQUAL "/usr")
  set(etc /etc)
else()
  set(etc "${prefix}/etc")
endif()
set(DECANT_BACKEND_PROGRAM "${prefix}/${DECANT_INSTALL_BINDIR}/decant-backend")
set(DECANT_TITLE_DIR "${prefix}/${DECANT_INSTALL_DATADIR}/title")
set(DECANT_CONFIG_FILE "${etc}/decant/backend.conf")
set(DECANT_BACKEND_DOC "${prefix}/${DECANT_INSTALL_DOCDIR}/decant-backend")

string(MD5 stage "$ENV{DESTDIR}${prefix}")
set(stage "${DECANT_PACKAGING_STAGE}/${stage}")
set(source "${DECANT_PACKAGING_SOURCE}/backend")
configure_file("${source}/decant-backend.service.in" "${stage}/decant-backend.service" @ONLY)
configure_file("${source}/backend.conf.in" "${stage}/backend.conf" @ONLY)
file(INSTALL "${stage}/decant-backend.service" DESTINATION "${prefix}/lib/systemd/system")
# It may hold a database password (the package also gives it the service's group).
file(INSTALL "${stage}/backend.conf" DESTINATION "${etc}/decant"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
