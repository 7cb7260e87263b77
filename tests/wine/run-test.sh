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

results=$(mktemp "${TMPDIR:-/tmp}/pellmark-test.XXXXXX")
trap 'rm -f "$results"' EXIT
"$wine" "$exe" "$@" -o "Z:$results,txt"
status=$?
cat "$results"
exit $status
