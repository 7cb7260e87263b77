# Cross build for 32-bit Windows with MinGW-w64 (posix threads) and the static Qt 5.15 of the
# Windows toolchain, unpacked into PELLMARK_QT_WIN32_DIR (the folder that holds lib/cmake/Qt5).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(PELLMARK_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PELLMARK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLMARK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLMARK_MINGW}-windres)

if(NOT PELLMARK_QT_WIN32_DIR)
    set(PELLMARK_QT_WIN32_DIR "$ENV{PELLMARK_QT_WIN32_DIR}")
endif()
if(NOT EXISTS "${PELLMARK_QT_WIN32_DIR}/lib/cmake/Qt5")
    message(FATAL_ERROR "Set PELLMARK_QT_WIN32_DIR to the unpacked static Qt for 32-bit Windows "
                        "(the qt5-win32 folder); got '${PELLMARK_QT_WIN32_DIR}'")
endif()
# try_compile projects see the same Qt.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELLMARK_QT_WIN32_DIR)

set(CMAKE_FIND_ROOT_PATH /usr/${PELLMARK_MINGW} ${PELLMARK_QT_WIN32_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: no MinGW runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
