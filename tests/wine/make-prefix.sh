#!/bin/sh
# Makes the Wine prefix named by WINEPREFIX for Windows tests, unless it exists already.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix to create}"
export WINEDEBUG=-all
# shellcheck source=tests/wine/wine.sh
. "$(dirname "$0")/wine.sh"
# No Mono or Gecko installer dialogs: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot -i
    # Debian's Wine does not find its own fonts; without Tahoma, the face behind the Windows
    # dialog font, text falls back to whatever the host has first.
    fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts'
    for face in "Tahoma:tahoma" "Tahoma Bold:tahomabd"; do
        file=/usr/share/wine/fonts/${face#*:}.ttf
        if [ -f "$file" ]; then
            "$wine" reg add "$fonts" /v "${face%%:*} (TrueType)" /t REG_SZ /d "Z:$(echo "$file" | tr / '\\')" /f >/dev/null
        fi
    done
fi
wineserver -w
