# Cross compiling for 32-bit Windows with Debian's mingw-w64 compilers (posix threads, so that
# std::thread and std::mutex exist). Used for Qt and SQLite by scripts/build-windows and chained
# behind Qt's own toolchain file for the project.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DZ_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DZ_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DZ_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DZ_MINGW_TRIPLE}-windres)

# Libraries and headers only from the target's sysroot and the prefixes given on the command
# line (Qt, SQLite); programs (moc, rcc, uic) from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${DZ_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
