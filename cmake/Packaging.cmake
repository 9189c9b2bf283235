# Install layout and the Debian package.
#
# Debian keeps monitoring plugins in /usr/lib/nagios/plugins, outside the
# multiarch library directory, and Nagios' and Icinga's default
# configurations look there.
include(GNUInstallDirs)

set(TEVRA_PLUGIN_DIR "lib/nagios/plugins" CACHE STRING
    "Where check_tevra is installed, relative to the install prefix")
set(TEVRA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/check-tevra")

install(TARGETS check_tevra RUNTIME DESTINATION "${TEVRA_PLUGIN_DIR}")
install(FILES man/check_tevra.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES README.md DESTINATION "${TEVRA_DOC_DIR}")
install(FILES contrib/check_tevra.cfg contrib/check_tevra.conf
        DESTINATION "${TEVRA_DOC_DIR}/examples")

# The release binary carries OpenSSL, expat and the C++ runtime, so the C
# library is its only dependency. The version is the newest GLIBC_ symbol
# version the binary asks for; a test compares the two.
set(TEVRA_DEB_LIBC_VERSION "2.36")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "check-tevra")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "check_tevra maintainers <check-tevra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Nagios/Icinga plugin that checks a Tevra climate-sensor device")
set(CPACK_PACKAGE_DESCRIPTION
    "check_tevra fetches the current readings of a Tevra network climate-sensor\n"
    "device over HTTP, compares one sensor's value with thresholds or with the\n"
    "device's own limits and reports it as a monitoring plugin, with\n"
    "performance data.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${TEVRA_DEB_LIBC_VERSION})")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
