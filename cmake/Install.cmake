# What `cmake --install` puts where, and the Debian package `cpack -G DEB` makes of it:
#   lib/libDadudazeru.so.1        the library (with its libDadudazeru.so link for linking hosts)
#   include/Dadudazeru.h          the export, for C and C++ hosts
#   lib/cmake/Dadudazeru/         find_package(Dadudazeru): Dadudazeru::Dadudazeru, Dadudazeru::Header
#   lib/pkgconfig/dadudazeru.pc   pkg-config --cflags --libs dadudazeru
#   bin/vesk-host                 the host simulator, which loads the library beside it
# (lib is CMAKE_INSTALL_LIBDIR.) Everything is relocatable: the package installs under /usr.

include(CMakePackageConfigHelpers)

set(DZ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Dadudazeru)
set(DZ_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS Dadudazeru dz_header EXPORT DadudazeruTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT DadudazeruTargets NAMESPACE Dadudazeru:: DESTINATION ${DZ_INSTALL_CMAKEDIR})

configure_package_config_file(cmake/DadudazeruConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/DadudazeruConfig.cmake
    INSTALL_DESTINATION ${DZ_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DadudazeruConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DadudazeruConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/DadudazeruConfigVersion.cmake
        DESTINATION ${DZ_INSTALL_CMAKEDIR})

# The .pc file finds the prefix from its own folder, so the installed tree may move.
file(RELATIVE_PATH DZ_PKGCONFIG_TO_PREFIX /prefix/${DZ_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" DZ_PKGCONFIG_TO_PREFIX "${DZ_PKGCONFIG_TO_PREFIX}")
configure_file(cmake/dadudazeru.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dadudazeru.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dadudazeru.pc DESTINATION ${DZ_INSTALL_PKGCONFIGDIR})

# One package with all of it; dpkg-shlibdeps works out its dependencies (Qt, SQLite, libc).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dadudazeru)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Listed-building expenses module of the Vesk 2013 income-return program")
set(CPACK_PACKAGE_DESCRIPTION
    "The plug-in library that records the expenses for listed buildings of one client and
hands the deduction to the host's tables; its C header with the CMake and pkg-config files
for host programs; and vesk-host, a host simulator that builds host databases and drives
the library.")
set(CPACK_PACKAGE_CONTACT "Dadudazeru developers <developers@dadudazeru.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
