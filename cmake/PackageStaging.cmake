# Run by cpack on each package's staging tree, after the install and before
# the package is made: what only one kind of package carries, or carries
# elsewhere.

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/check-tevra")
set(packaging "${CPACK_TEVRA_SOURCE_DIR}/packaging")

# Compresses FILE in place, as FILE.gz without a name or time stamp, so the
# same input always gives the same package.
function(gzip_reproducibly file)
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Debian policy: a machine-readable copyright file, the package's changelog
# (made from CHANGELOG.md when configuring) and compressed manual pages, and the reasons for
# the lintian tags kept.
function(stage_debian)
  file(COPY_FILE "${packaging}/deb/copyright" "${doc}/copyright")
  file(COPY_FILE "${CPACK_TEVRA_DEBIAN_CHANGELOG}" "${doc}/changelog.Debian")
  gzip_reproducibly("${doc}/changelog.Debian")
  gzip_reproducibly("${root}/share/man/man1/check_tevra.1")
  set(overrides "${root}/share/lintian/overrides/check-tevra")
  file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
  file(COPY_FILE "${packaging}/deb/lintian-overrides" "${overrides}")
  if(CPACK_TEVRA_STATIC_RUNTIME)
    file(READ "${packaging}/deb/lintian-overrides-static" static)
    file(APPEND "${overrides}" "${static}")
  endif()
endfunction()

# EPEL and Fedora keep plugins in /usr/lib64/nagios/plugins.
function(stage_rpm)
  file(MAKE_DIRECTORY "${root}/lib64/nagios")
  file(RENAME "${root}/${CPACK_TEVRA_PLUGIN_DIR}" "${root}/lib64/nagios/plugins")
  file(REMOVE_RECURSE "${root}/lib")
endfunction()

# The tarball is for systems with no package manager: everything at its top,
# the monitoring-core definitions under contrib/ as in the source.
function(stage_tarball)
  set(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  file(RENAME "${root}/${CPACK_TEVRA_PLUGIN_DIR}/check_tevra" "${top}/check_tevra")
  file(RENAME "${root}/share/man/man1/check_tevra.1" "${top}/check_tevra.1")
  file(RENAME "${doc}/examples" "${top}/contrib")
  file(GLOB sbom RELATIVE "${doc}" "${doc}/*.spdx.json")
  foreach(name README.md LICENSE THIRD-PARTY-NOTICES ${sbom})
    file(RENAME "${doc}/${name}" "${top}/${name}")
  endforeach()
  file(REMOVE_RECURSE "${root}")
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB")
  stage_debian()
elseif(CPACK_GENERATOR STREQUAL "RPM")
  stage_rpm()
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  stage_tarball()
endif()

# Every file of a release dates from its commit, so that two builds of one
# commit give the same package.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
