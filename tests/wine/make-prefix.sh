#!/bin/sh
# Makes the Wine prefix the Windows tests run in, once per build tree.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix to create}"
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i
fi
wineserver -w
