# Debian's mingw-w64 cross compilers for Windows x86_64, the -posix flavour that
# Qt for Windows was built with (std::thread and friends need it).
# Used directly for a protocol-only build, and chain-loaded by the Windows Qt's
# qt.toolchain.cmake (QT_CHAINLOAD_TOOLCHAIN_FILE) for everything else.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the cross-built tests through wine; the caller sets up its prefix
# and WINEPATH (tests/windows/wine-env).
find_program(ADC_WINE wine)
if(ADC_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ADC_WINE})
endif()
