#!/bin/sh
# Runs a Windows test program under Wine for CTest. A QTest program's console output is lost
# under Wine, so its results go to a file that is printed here; the exit code passes through.
set -u
exe=$1
shift
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck source=tests/wine/wine.sh
. "$(dirname "$0")/wine.sh"

# Text metrics need the windows platform, which needs an X display.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$exe" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pellmark-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A screen of another DPI for this run, as Windows' display setting gives it (PELLMARK_WINE_DPI:
# 120 for 125 %, 144 for 150 %, ...): the prefix's LogPixels, back to 96 when the run ends.
set_dpi() {
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        >"$work/reg.log" 2>&1 || {
        echo "Unable to set LogPixels to $1: $(cat "$work/reg.log")"
        return 1
    }
}
dpi_set=""
if [ -n "${PELLMARK_WINE_DPI:-}" ]; then
    # Put back also when the run is cut short.
    trap '[ -z "$dpi_set" ] || { set_dpi 96; wineserver -w; }; rm -rf "$work"' EXIT
    trap 'exit 143' INT TERM
    dpi_set=1
    set_dpi "$PELLMARK_WINE_DPI" || exit 1
fi

# Wine's own output goes to a file: the services Wine starts inherit these descriptors, and one
# that outlives the test must not keep CTest waiting on its pipe.
"$wine" "$exe" "$@" -o "Z:$work/results.txt,txt" >"$work/wine.log" 2>&1 </dev/null
status=$?
# While the test's Wine server still runs, which makes this quick.
if [ -n "$dpi_set" ] && set_dpi 96; then
    dpi_set=""
fi
# Every Wine process of the prefix ends with the test, so that none carries over to the next.
timeout 30 wineserver -w || wineserver -k
cat "$work/wine.log" "$work/results.txt" 2>/dev/null
exit $status
