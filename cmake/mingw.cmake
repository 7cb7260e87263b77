# Shared by the MinGW-w64 toolchain files: a static cross build for Windows with the posix
# thread model and a static Qt 5.15 of the Windows toolchain. The including file sets
# PELLMARK_MINGW (the target triplet), PELLMARK_QT_DIR_VARIABLE (the cache variable naming the
# unpacked Qt, the folder that holds lib/cmake/Qt5) and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PELLMARK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLMARK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLMARK_MINGW}-windres)

if(NOT ${PELLMARK_QT_DIR_VARIABLE})
    set(${PELLMARK_QT_DIR_VARIABLE} "$ENV{${PELLMARK_QT_DIR_VARIABLE}}")
endif()
set(PELLMARK_QT_WINDOWS_DIR "${${PELLMARK_QT_DIR_VARIABLE}}")
if(NOT EXISTS "${PELLMARK_QT_WINDOWS_DIR}/lib/cmake/Qt5")
    message(FATAL_ERROR "Set ${PELLMARK_QT_DIR_VARIABLE} to the unpacked static Qt for "
                        "${PELLMARK_MINGW}; got '${PELLMARK_QT_WINDOWS_DIR}'")
endif()
# try_compile projects see the same Qt.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ${PELLMARK_QT_DIR_VARIABLE})

set(CMAKE_FIND_ROOT_PATH /usr/${PELLMARK_MINGW} ${PELLMARK_QT_WINDOWS_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: no MinGW runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
