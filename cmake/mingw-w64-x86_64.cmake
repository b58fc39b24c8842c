# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, run under
# Wine. The -posix compilers: the win32 thread model has no std::mutex or
# std::thread. The libraries that Debian does not build for mingw (SQLite,
# GoogleTest) come from scripts/windows_deps.sh, which installs them into
# TOLVIK_WINDOWS_DEPS in the build tree; the header-only ones are found there
# too, so that nothing of the machine's own /usr/include reaches the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOLVIK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOLVIK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOLVIK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TOLVIK_MINGW}-windres)
set(CMAKE_OBJDUMP ${TOLVIK_MINGW}-objdump)
set(CMAKE_NM ${TOLVIK_MINGW}-nm)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLVIK_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVIK_MINGW} ${TOLVIK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs of the build (the store builder, test discovery) and the tests run
# under Wine, in a prefix of the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine.sh ${CMAKE_BINARY_DIR}/wine)
