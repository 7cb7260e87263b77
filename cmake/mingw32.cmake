# Cross build for 32-bit Windows, the product: MinGW-w64 i686 and the static Qt unpacked into
# PELLMARK_QT_WIN32_DIR.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PELLMARK_MINGW i686-w64-mingw32)
set(PELLMARK_QT_DIR_VARIABLE PELLMARK_QT_WIN32_DIR)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
