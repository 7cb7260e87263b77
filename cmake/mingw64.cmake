# Cross build for 64-bit Windows, for tests on machines that cannot run 32-bit programs:
# MinGW-w64 x86_64 and the static Qt unpacked into PELLMARK_QT_WIN64_DIR.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PELLMARK_MINGW x86_64-w64-mingw32)
set(PELLMARK_QT_DIR_VARIABLE PELLMARK_QT_WIN64_DIR)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
