#!/usr/bin/env bash
# The Windows installer under Wine, an install over an earlier installation cut short at each
# rename of its run: the journal's list put in place, the old application folder put aside, the
# new one put in. Wine's server makes every rename for its programs, so the server is killed
# there, which ends the whole Windows session at that instant, as a power cut would (what the
# server held of the registry and had not saved is lost too). After each cut: the application
# folder is whole, every file and staging or old folder of the product on the disk is listed,
# the next install goes through and leaves nothing beside the application folder, and an
# uninstall then leaves nothing of the product.
# Usage: windowskill.sh INSTALLER_EXE FAKE_PHOTOSHOP_FOLDER PREFIX
# PREFIX is made anew.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -ge 3 ] || fail "usage: $0 INSTALLER_EXE FAKE_PHOTOSHOP_FOLDER PREFIX"
installer=$1
fakes=$2
mkdir -p "$3"
WINEPREFIX=$(cd "$3" && pwd)
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck source=tests/wine/wine.sh
source "$e2e_dir/../wine/wine.sh"
need_tools "$wine" wineserver strace
drive_c=$WINEPREFIX/drive_c
data=$drive_c/ProgramData/$product_folder
user=${USER:-$(id -un)}
extensions=$drive_c/users/$user/AppData/Roaming/Adobe/CEP/extensions
app=$extensions/$product_folder
saved=$work/saved

# The Windows programs of this prefix's session. A server killed outright leaves its services
# (winedevice.exe and the rest) running on, and spinning: they go with it.
end_session() {
    local environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        # This script names the installer's .exe too.
        [ "$pid" != $$ ] || continue
        { tr '\0' '\n' <"$environ" | grep -xF "WINEPREFIX=$WINEPREFIX" >/dev/null; } 2>/dev/null ||
            continue
        if { tr '\0' ' ' <"/proc/$pid/cmdline" | grep -iF '.exe' >/dev/null; } 2>/dev/null; then
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
}

on_exit() {
    wineserver -k 2>/dev/null || true
    end_session
}

# The parts of the machine a run changes: the product's folders and the registry files.
save_machine() {
    rm -rf "$saved"
    mkdir -p "$saved/reg"
    cp -a "$extensions" "$saved/extensions"
    cp -a "$data" "$saved/data"
    cp -a "$WINEPREFIX"/*.reg "$saved/reg/"
}

restore_machine() {
    rm -rf "$extensions" "$data"
    cp -a "$saved/extensions" "$extensions"
    cp -a "$saved/data" "$data"
    cp -a "$saved/reg/." "$WINEPREFIX/"
}

# A path of drive C as the list writes it.
listed_name() {
    echo "C:/${1#"$drive_c"/}"
}

check_listed() {
    local list=$data/files.txt file
    while IFS= read -r file; do
        [ -f "$list" ] || fail "$file is on the disk and there is no list"
        grep -qxF -- "$(listed_name "$file")" "$list" || fail "$file is on the disk and not in the list"
    done < <(find "$drive_c/users" -path "*/$product_folder/*" -type f)
    while IFS= read -r file; do
        [ -f "$list" ] || fail "$file is on the disk and there is no list"
        grep -qixF -- "swap-folder:$(listed_name "$file")" "$list" ||
            fail "$file is on the disk and not in the list"
    done < <(find "$drive_c/users" -name "$product_folder.*")
}

check_whole() {
    diff -r "$saved/extensions/$product_folder" "$app" >/dev/null ||
        fail "the application folder is not whole"
}

# Windows cannot swap two names in one step: between putting the old folder aside and the new
# one in, there is no application folder; the old one then waits whole, listed, for the next
# run to put it back.
check_whole_or_aside() {
    [ -e "$app" ] || {
        local aside
        aside=$(find "$extensions" -maxdepth 1 -name "$product_folder.old-*")
        [ "$(wc -l <<<"$aside")" -eq 1 ] && [ -n "$aside" ] ||
            fail "no application folder and no old folder aside"
        diff -r "$saved/extensions/$product_folder" "$aside" >/dev/null ||
            fail "the old folder aside is not whole"
        aside_seen=$((aside_seen + 1))
        return 0
    }
    check_whole
}

# start_server STRACE_OPTIONS...: Wine's server of the prefix under strace, in the background
# (server), once it takes programs: a program started before would start a server of its own.
start_server() {
    # In a subshell that passes strace's status on: no job report of the kill.
    (
        strace -f -qq "$@" wineserver -f -p0
        exit $?
    ) 2>/dev/null &
    server=$!
    pids+=("$server")
    local tracer child
    for _ in $(seq 100); do
        # Its socket in the folder it works in.
        tracer=$(pgrep -P "$server" | head -1 || true)
        child=$([ -z "$tracer" ] || pgrep -P "$tracer" | head -1 || true)
        [ -n "$child" ] && [ -S "/proc/$child/cwd/socket" ] && return 0
        sleep 0.1
    done
    fail "Wine's server did not start"
}

has_entry() {
    "$wine" reg query "HKLM\\$product_key" "/reg:$1" >/dev/null 2>&1
}

quietly() {
    "$wine" "$@" >/dev/null 2>&1 </dev/null
}

step "a fresh Wine prefix"
rm -rf "$WINEPREFIX"
sh "$e2e_dir/../wine/make-prefix.sh" >"$work/wineboot.log" 2>&1 ||
    fail "wineboot failed: $(tail -n 5 "$work/wineboot.log")"
folder='Program Files\Adobe\Adobe Photoshop CC 2015'
mkdir -p "$drive_c/${folder//\\//}/Plug-ins"
cp "$fakes/photoshop-16.0-x64/Photoshop.exe" "$drive_c/${folder//\\//}/" ||
    fail "no fake Photoshop 16.0 x64"
key='HKLM\Software\Adobe\Photoshop\90.0'
"$wine" reg add "$key" /v ApplicationPath /d "C:\\$folder" /f /reg:64 >/dev/null 2>&1 &&
    "$wine" reg add "$key" /v PluginPath /d "C:\\$folder\\Plug-ins" /f /reg:64 >/dev/null 2>&1 ||
    fail "cannot add Photoshop's key"

step "an earlier installation"
quietly "$installer" /quiet || fail "the first install failed"
wineserver -w
[ -d "$app" ] || fail "the first install wrote no application folder"
log_file=$drive_c/users/$user/corvane-install.log
save_machine

# The renames Wine's server makes for an install over it, counted from the server's start:
# those of the run, not the registry files it saves once the run has ended.
step "the renames of an install over it"
start_server -o "$work/server.trace" -e trace=rename
quietly "$installer" /quiet || fail "the install over it failed"
wait "$server" || true
renames=$(grep -cE '^[0-9]+ +rename\(' "$work/server.trace" || true)
registry=$(grep -cE '"[a-z]+\.reg"\) += ' "$work/server.trace" || true)
points=$((renames - registry))
[ "$points" -ge 3 ] || fail "only $points renames in the run: $(cat "$work/server.trace")"

aside_seen=0
for ((point = 1; point <= points; point++)); do
    step "killed at rename $point of $points"
    restore_machine
    start_server -o /dev/null -e trace=rename -e inject="rename:signal=KILL:when=$point"
    # Wine's loader ends as it can once its server is gone: the server's end tells the cut.
    quietly "$installer" /quiet || true
    status=0
    wait "$server" 2>/dev/null || status=$?
    [ "$status" -eq 137 ] || fail "the server ended with $status: rename $point was not reached"
    end_session
    check_listed
    check_whole_or_aside

    # The runs after it share one server: starting Wine's services once is quicker.
    wineserver -p
    quietly "$installer" /quiet || fail "the next install failed"
    check_listed
    check_whole
    [ -z "$(find "$extensions" -name "$product_folder.*")" ] ||
        fail "a staging or old folder is left: $(find "$extensions" -name "$product_folder.*")"
    has_entry 32 || has_entry 64 || fail "no uninstall entry after the next install"

    quietly "$installer" /uninstall /quiet || fail "the uninstall failed"
    [ -z "$(find "$drive_c/users" -name "$product_folder*")" ] ||
        fail "something of the product is left: $(find "$drive_c/users" -name "$product_folder*")"
    [ ! -e "$data/files.txt" ] || fail "the list is left"
    if has_entry 32 || has_entry 64; then
        fail "the uninstall entry is left"
    fi
    # Gone before the machine is put back: a server on its way out may still save files.
    wineserver -k 2>/dev/null || true
    wineserver -w
done
echo "Killed Wine's server at every rename of an install over an earlier one: $points points," \
    "$aside_seen of them with the old folder aside and no application folder"
