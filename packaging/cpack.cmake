# The Debian package: cpack makes hive-analyzer_<version>_amd64.deb with a
# stripped, hardened binary, its manual page, copyright and changelog.

set(hive_doc ${CMAKE_INSTALL_DATADIR}/doc/hive-analyzer)
set(hive_pkg ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${hive_pkg}/changelog @ONLY)
# gzip -n: no name or time stamp, so the package is reproducible.
add_custom_command(OUTPUT ${hive_pkg}/changelog.gz
  COMMAND gzip -9nc ${hive_pkg}/changelog > ${hive_pkg}/changelog.gz
  DEPENDS ${hive_pkg}/changelog VERBATIM)
add_custom_command(OUTPUT ${hive_pkg}/hive-analyzer.1.gz
  COMMAND gzip -9nc ${CMAKE_CURRENT_LIST_DIR}/hive-analyzer.1 > ${hive_pkg}/hive-analyzer.1.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/hive-analyzer.1 VERBATIM)
add_custom_target(package_documents ALL
  DEPENDS ${hive_pkg}/changelog.gz ${hive_pkg}/hive-analyzer.1.gz)

install(FILES data/hive-analyzer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/hive-analyzer.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${hive_pkg}/changelog.gz DESTINATION ${hive_doc})
install(FILES ${hive_pkg}/hive-analyzer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hive-analyzer)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Hive Analyzer developers <hive-analyzer@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "acoustic spectrum analyser for beehives")
# The long description; cpack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A desktop program for beekeepers who want to compare how a colony sounds
today with how it sounded before. A microphone in the hive feeds an 8-bit
converter on the handshake lines of a serial port; the analyser shows the
waveform, the smoothed spectrum with its three strongest peaks in hertz
over the colony's stored reference curve, and an input level meter.
.
Recordings average several frames and draw a fitted curve with its maxima
labelled; a 50 Hz calibration fixes the frequency scale on the mains hum;
spectrum pictures are saved as BMP files, reopened and printed. Without
hardware it listens to a simulated hive. The window speaks Czech, or
English on request.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # hive-analyzer_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/hive-analyzer")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the program links (libsqlite3-0, libzstd1 for the journal's
# compressed magnitudes, Qt ...) are named by shlibdeps with the versions
# they need; libpq5 is loaded at run time (a PostgreSQL journal), so
# shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, libpq5, qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
