# Install layout and the packages: a Debian package, an RPM and a tarball,
# all made by CPack from one install tree (`cpack` in the build directory).
#
# Debian keeps monitoring plugins in /usr/lib/nagios/plugins, outside the
# multiarch library directory, and Nagios' and Icinga's default
# configurations look there. The RPM moves it to /usr/lib64/nagios/plugins,
# where EPEL's and Fedora's plugin packages put theirs.
include(GNUInstallDirs)
# The bill of materials and the changelogs are written by Python scripts.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Each package kind's name for the machine the plugin is built for.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(TEVRA_DEBIAN_ARCH amd64)
  set(TEVRA_RPM_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(TEVRA_DEBIAN_ARCH arm64)
  set(TEVRA_RPM_ARCH aarch64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^armv7")
  set(TEVRA_DEBIAN_ARCH armhf)
  set(TEVRA_RPM_ARCH armv7hl)
else()
  set(TEVRA_DEBIAN_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
  set(TEVRA_RPM_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(TEVRA_PLUGIN_DIR "lib/nagios/plugins" CACHE STRING
    "Where check_tevra is installed, relative to the install prefix")
set(TEVRA_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/check-tevra")

install(TARGETS check_tevra RUNTIME DESTINATION "${TEVRA_PLUGIN_DIR}")
# The manual page names the project's version.
configure_file(man/check_tevra.1.in man/check_tevra.1 @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/man/check_tevra.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES README.md LICENSE THIRD-PARTY-NOTICES DESTINATION "${TEVRA_DOC_DIR}")
install(FILES contrib/check_tevra.cfg contrib/check_tevra.conf
        DESTINATION "${TEVRA_DOC_DIR}/examples")

# The static binary carries its libraries inside, where a distribution's
# updates do not reach: its bill of materials names each one with the
# Debian package version the link took it from, read from the link map.
if(TEVRA_STATIC_RUNTIME)
  set(TEVRA_SBOM "${PROJECT_BINARY_DIR}/check_tevra.spdx.json")
  add_custom_command(
    OUTPUT "${TEVRA_SBOM}"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/packaging/spdx_sbom.py"
            "$<TARGET_FILE:check_tevra>.map" "${TEVRA_SBOM}" "${PROJECT_VERSION}" "${TEVRA_DEBIAN_ARCH}"
    DEPENDS check_tevra "${PROJECT_SOURCE_DIR}/packaging/spdx_sbom.py"
            "${PROJECT_SOURCE_DIR}/packaging/third_party.toml"
    COMMENT "Writing the software bill of materials")
  add_custom_target(sbom ALL DEPENDS "${TEVRA_SBOM}")
  install(FILES "${TEVRA_SBOM}" DESTINATION "${TEVRA_DOC_DIR}")
endif()

# The bill of materials is written from packaging/third_party.toml; the
# Debian copyright file and THIRD-PARTY-NOTICES, written by hand, are held
# to it.
if(TEVRA_TESTS)
  add_test(NAME third_party_listings
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/packaging/third_party_test.py"
                   "${PROJECT_SOURCE_DIR}")
  set_tests_properties(third_party_listings PROPERTIES LABELS unit)
endif()

# Both packages' changelogs are made from CHANGELOG.md; configuring stops
# when its newest section is not this version.
set(TEVRA_PACKAGE_RELEASE 1)
set(TEVRA_PACKAGE_CONTACT "check_tevra developers <maintainers@check-tevra.org>")
foreach(kind deb rpm)
  execute_process(COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/packaging/changelog.py" ${kind}
                          "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_VERSION}" "${TEVRA_PACKAGE_RELEASE}"
                          "${TEVRA_PACKAGE_CONTACT}" "${PROJECT_BINARY_DIR}/changelog.${kind}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/packaging/changelog.py")

set(CPACK_GENERATOR "DEB;RPM;TGZ")
set(CPACK_PACKAGE_NAME "check-tevra")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "check_tevra developers")
set(CPACK_PACKAGE_CONTACT "${TEVRA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://check-tevra.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Nagios/Icinga plugin that checks a Tevra climate-sensor device")
set(CPACK_PACKAGE_DESCRIPTION
    "check_tevra fetches the current readings of a Tevra network climate-sensor\n"
    "device over HTTP, compares one sensor's value with thresholds or with the\n"
    "device's own limits and reports it as a monitoring plugin, with\n"
    "performance data.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/PackageOptions.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackageStaging.cmake")
# Read by the two scripts above, which run inside cpack.
set(CPACK_TEVRA_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_TEVRA_PLUGIN_DIR "${TEVRA_PLUGIN_DIR}")
set(CPACK_TEVRA_STATIC_RUNTIME "${TEVRA_STATIC_RUNTIME}")
set(CPACK_TEVRA_DEBIAN_CHANGELOG "${PROJECT_BINARY_DIR}/changelog.deb")
set(CPACK_TEVRA_ARCHIVE_NAME "check_tevra-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${TEVRA_DEBIAN_ARCH}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TEVRA_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_ARCHITECTURE "${TEVRA_RPM_ARCH}")
set(CPACK_RPM_PACKAGE_RELEASE ${TEVRA_PACKAGE_RELEASE})
set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/changelog.rpm")
set(CPACK_RPM_PACKAGE_LICENSE "Apache-2.0")
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_URL "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_USER_FILELIST "%license /usr/share/doc/check-tevra/LICENSE"
                            "%license /usr/share/doc/check-tevra/THIRD-PARTY-NOTICES")
# No /usr/lib/.build-id links: they serve debug-information packages, and
# this RPM has none.
# The same source gives the same package: the build time and file times are
# SOURCE_DATE_EPOCH (scripts/release.sh sets it to the commit's time), the
# build host a fixed name.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _build_id_links none
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")
# Directories the system owns: the package must not claim them.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/lib64/nagios /usr/share/man /usr/share/man/man1 /usr/share/doc)

# A static binary needs nothing from the system, so its packages depend on
# nothing; a shared build's dependencies are found by the package tools.
if(TEVRA_STATIC_RUNTIME)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
  set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
