# The package version has one home, project() in the top-level CMakeLists.txt.
# This file carries it to the code: a generated header, noxa_ape/version.h,
# reached by linking the interface target noxa_ape_version (the tools print it
# with --version). The shared library's version and the pkg-config file take
# PROJECT_VERSION directly.
#
# Not to be confused with the host-interface values in src/host/: the plugin
# record's version field and the required host version 2.4 are fixed by the
# host, whatever this package's version is.
configure_file(${CMAKE_CURRENT_LIST_DIR}/noxa_ape_version.h.in
  ${PROJECT_BINARY_DIR}/generated/noxa_ape/version.h @ONLY)
add_library(noxa_ape_version INTERFACE)
target_include_directories(noxa_ape_version INTERFACE $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
