# Settings of one package kind, read by cpack before it makes that package.

if(CPACK_GENERATOR STREQUAL "TGZ")
  # The tarball is for systems without a package manager: its name says
  # what it runs on, and its files sit at the top, not under /usr.
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_TEVRA_ARCHIVE_NAME}")
endif()
