# Shared by the Wine scripts: the loader to use, from PELLMARK_WINE (the build tree's choice),
# else Debian's "wine". The 64-bit loader started directly must be told it is the loader.
# shellcheck shell=sh
wine=${PELLMARK_WINE:-wine}
case "$wine" in
*/wine64 | wine64) export WINELOADER="$wine" ;;
esac
