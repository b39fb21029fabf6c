# Run by CPack before it makes the package: a Debian package never installs under /usr/local, and
# the programs look for their data under the prefix they were built for, so that prefix must be
# the package's.
if(CPACK_PACKAGING_INSTALL_PREFIX MATCHES "^/usr/local(/|$)")
  message(FATAL_ERROR
    "This build folder was configured for ${CPACK_PACKAGING_INSTALL_PREFIX}; a Debian package "
    "installs under /usr. Configure it with -DCMAKE_INSTALL_PREFIX=/usr and build the package again.")
endif()
