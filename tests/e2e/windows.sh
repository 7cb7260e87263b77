#!/usr/bin/env bash
# Drives the Windows installer under Wine as a user would, in a fresh Wine prefix whose
# registry holds fake Photoshop installations in both views (written with Wine's reg), under a
# private X display: every first page, a failed run, the wait for an open Photoshop, the install,
# a window the system refuses, and the uninstall through the command line the uninstall entry
# records.
# Usage: windows.sh INSTALLER_EXE FAKE_PHOTOSHOP_FOLDER PAYLOAD_FOLDER PREFIX [PICTURE_FOLDER]
# FAKE_PHOTOSHOP_FOLDER holds photoshop-MAJOR.MINOR-ARCH/Photoshop.exe; PREFIX is made anew.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -ge 4 ] || fail "usage: $0 INSTALLER_EXE FAKE_PHOTOSHOP_FOLDER PAYLOAD_FOLDER PREFIX [PICTURE_FOLDER]"
installer=$1
fakes=$2
payload=$3
mkdir -p "$4"
WINEPREFIX=$(cd "$4" && pwd)
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# The loader: PELLMARK_WINE (the 64-bit one for a 64-bit build), else Debian's "wine".
# shellcheck source=tests/wine/wine.sh
source "$e2e_dir/../wine/wine.sh"
drive_c=$WINEPREFIX/drive_c
data=$drive_c/ProgramData/$product_folder
photoshop=""
uninstaller='C:\ProgramData\com.corvanelabs.pellmark\uninstall.exe'

# Only this prefix's Wine processes.
on_exit() {
    wineserver -k 2>/dev/null || true
}

make_prefix() {
    step "a fresh Wine prefix"
    need_tools "$wine" wineserver
    rm -rf "$WINEPREFIX"
    sh "$e2e_dir/../wine/make-prefix.sh" >"$work/wineboot.log" 2>&1 ||
        fail "wineboot failed: $(tail -n 5 "$work/wineboot.log")"
    local user=${USER:-$(id -un)}
    profile=$drive_c/users/$user
    [ -d "$profile" ] || fail "the prefix has no profile folder for $user"
    log_file=$profile/corvane-install.log
    extensions=$profile/AppData/Roaming/Adobe/CEP/extensions
}

# add_photoshop VIEW SUBKEY FOLDER VERSION ARCH: Photoshop's registry key in that view (32 or
# 64) and its Photoshop.exe in FOLDER, a folder of drive C below "C:\".
add_photoshop() {
    local view=$1 subkey=$2 folder=$3 version=$4 arch=$5
    local key="HKLM\\Software\\Adobe\\Photoshop\\$subkey"
    mkdir -p "$drive_c/${folder//\\//}/Plug-ins"
    cp "$fakes/photoshop-$version-$arch/Photoshop.exe" "$drive_c/${folder//\\//}/" ||
        fail "no fake Photoshop $version $arch"
    "$wine" reg add "$key" /v ApplicationPath /d "C:\\$folder" /f "/reg:$view" >/dev/null 2>&1 &&
        "$wine" reg add "$key" /v PluginPath /d "C:\\$folder\\Plug-ins" /f "/reg:$view" >/dev/null 2>&1 ||
        fail "cannot add $key to the $view-bit view"
}

# entry_value NAME [VIEW]: a value of the uninstall entry, as Wine's reg shows it.
entry_value() {
    local line
    line=$("$wine" reg query "HKLM\\$product_key" /v "$1" "/reg:${2:-32}" 2>/dev/null | tr -d '\r' |
        grep -E "^ +$1 +REG_(SZ|DWORD)") || return 1
    if [[ $line =~ ^\ +$1\ +REG_DWORD\ +0x([0-9a-fA-F]+)$ ]]; then
        echo "dword:$((16#${BASH_REMATCH[1]}))"
    else
        sed -E "s/^ +$1 +REG_SZ +//" <<<"$line"
    fi
}

has_entry() {
    "$wine" reg query "HKLM\\$product_key" "/reg:$1" >/dev/null 2>&1
}

# run_installer PROGRAM [ARGUMENTS]: starts it under Wine and finds its window.
run_installer() {
    launch_installer "$wine" "$@"
}

# quietly EXPECTED PROGRAM [ARGUMENTS]: an unattended run under Wine that must end with that
# exit code and say so in the log.
quietly() {
    local expected=$1 status=0
    shift
    "$wine" "$@" >>"$work/installer-output.log" 2>&1 || status=$?
    [ "$status" = "$expected" ] || fail "exit code $status instead of $expected"
    log_text | grep -E "^Debug: \"Unattended (install|uninstall) ended with exit code $expected: " >/dev/null ||
        fail "the log has no summary line for exit code $expected"
}

first_pages() {
    step "no Photoshop, unattended"
    quietly 2 "$installer" /quiet

    step "no Photoshop"
    run_installer "$installer"
    wait_page notFoundScene
    shot not-found
    close_installer

    step "only Photoshop CS6"
    add_photoshop 32 60.0 'Program Files (x86)\Adobe\Adobe Photoshop CS6' 13.0 x86
    local before
    before=$(shown_count)
    run_installer "$installer"
    wait_page notCompatibleScene "$before"
    shot not-compatible
    close_installer
}

failed_run() {
    step "a file where the application folder goes"
    mkdir -p "$extensions"
    printf 'in the way\n' >"$extensions/$product_folder"
    local before
    before=$(shown_count)
    run_installer "$installer"
    start_run "$before" failedScene
    shot failed
    has_log_match 'Critical: "Failed to create app directory inside extension dir: .*pellmark.+"'
    close_installer
    rm "$extensions/$product_folder"
}

# Wine starts a program through start.exe: the Photoshop.exe process of this prefix is found by
# its name and its environment.
find_photoshop() {
    local pid
    for pid in $(pgrep -x Photoshop.exe); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            photoshop=$pid
            return 0
        fi
    done
    return 1
}

install_while_photoshop_runs() {
    step "install while Photoshop is open"
    "$wine" 'C:\Program Files\Adobe\Adobe Photoshop CC 2015\Photoshop.exe' 600 >/dev/null 2>&1 &
    pids+=($!)
    wait_for "running Photoshop.exe" 60 find_photoshop
    local before
    before=$(shown_count)
    run_installer "$installer"
    wait_page installScene "$before"
    shot install
    start_run "$before" runningScene
    shot running
    [ ! -e "$extensions/$product_folder" ] || fail "the run started while Photoshop was open"

    step "the run starts by itself once Photoshop has closed"
    before=$(shown_count)
    end_process "$photoshop"
    wait_page finishScene "$before"
    shot finish
    check_installed

    step "start opens Photoshop and closes the installer"
    press start 0 "$button_y" process_ended "$installer_pid"
    has_log_line 'Debug: "Started C:\Program Files\Adobe\Adobe Photoshop CC 2015\Photoshop.exe"'
    has_log_line 'Debug: "Window install ended with exit code 0 on finishScene"'
    # The stand-in sleeps a minute; it must not hold the uninstall that follows.
    sleep 1
    if find_photoshop; then end_process "$photoshop"; fi
}

check_installed() {
    same_tree "$payload" "$extensions/$product_folder"
    only_folders "$drive_c" "$data" "$extensions/$product_folder"
    find "$extensions/$product_folder" -type f | sed "s|^$drive_c/|C:/|" >"$work/written"
    same_list "$data/files.txt" "$work/written"
    cmp -s "$installer" "$data/uninstall.exe" || fail "uninstall.exe is not a copy of the installer"
    check_entry entry_value "$uninstaller"
    has_entry 64 && fail "the uninstall entry is in the 64-bit view"
    has_log_line 'Debug: "Launching Pellmark installer 1.1.1"'
    has_log_line 'Debug: Installation completed'
}

# A window the system refuses to make (here Wine without its explorer, which gives the desktop
# its window; as when a desktop goes away under a program): the run ends with exit code 1 and
# says why rather than going on unseen. Handed over, the uninstall's original waits for its copy
# and ends with the copy's code; nothing is removed.
window_refused() {
    local refused="$WINEDLLOVERRIDES;explorer.exe=d" status=0
    step "a window the system refuses"
    # No explorer of an earlier program may still be giving the desktop its window.
    wineserver -w
    WINEDLLOVERRIDES=$refused timeout 120 "$wine" "$installer" >>"$work/installer-output.log" 2>&1 ||
        status=$?
    [ "$status" = 1 ] || fail "exit code $status instead of 1"
    has_log_line 'Critical: "Unable to create the window: the run ends with exit code 1 rather than go on unseen"'

    step "an uninstall whose copy's window the system refuses"
    wineserver -w
    status=0
    WINEDLLOVERRIDES=$refused timeout 120 "$wine" "$uninstaller" /uninstall \
        >>"$work/installer-output.log" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "exit code $status instead of 1"
    has_log_line "Debug: \"The uninstall's copy ended with exit code 1\""
    [ -f "$data/uninstall.exe" ] || fail "the uninstaller is gone"
    has_entry 32 || fail "the uninstall entry is gone"
    check_installed
    wineserver -w
}

uninstall() {
    step "uninstall through the recorded command line"
    local command_line before
    command_line=$(entry_value UninstallString) || fail "the uninstall entry has no UninstallString"
    [[ $command_line =~ ^\"([^\"]*)\"\ (.*)$ ]] ||
        fail "UninstallString is not a quoted program with arguments: $command_line"
    local -a arguments
    read -r -a arguments <<<"${BASH_REMATCH[2]}"
    before=$(shown_count)
    run_installer "${BASH_REMATCH[1]}" "${arguments[@]}"
    uninstall_with_clicks "$before"

    [ ! -e "$extensions/$product_folder" ] || fail "the application folder is still there"
    [ ! -e "$data/files.txt" ] || fail "files.txt is still there"
    has_entry 32 && fail "the uninstall entry is still there"
    handed_over
}

# The data folder's uninstaller handed the run over to a copy, which took the folder with it.
handed_over() {
    grep -qF 'Debug: "Handing the uninstall over to ' "$log_file" ||
        fail "the uninstall was not handed over"
    [ ! -e "$data" ] || fail "the data folder is still there: $(ls -A "$data")"
    only_folders "$drive_c"
    # The copy holds the run lock until it has ended, after its window closed.
    wait_for "end of the hand-over copy" 120 copy_gone
}

copy_gone() {
    local pid
    for pid in $(pgrep -f 'pellmark-uninstall-'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
            return 1
    done
    return 0
}

unattended() {
    step "unattended, while Photoshop is open"
    "$wine" 'C:\Program Files\Adobe\Adobe Photoshop CC 2015\Photoshop.exe' 600 >/dev/null 2>&1 &
    pids+=($!)
    wait_for "running Photoshop.exe" 60 find_photoshop
    quietly 3 "$installer" /quiet
    [ ! -e "$extensions/$product_folder" ] || fail "it installed while Photoshop was open"
    end_process "$photoshop"
    wait_for "Photoshop.exe to end" 30 photoshop_gone

    step "unattended install"
    quietly 0 "$installer" /quiet
    check_installed

    step "unattended uninstall through the recorded uninstaller"
    quietly 0 "$uninstaller" /uninstall /quiet
    [ ! -e "$extensions/$product_folder" ] || fail "the application folder is still there"
    has_entry 32 && fail "the uninstall entry is still there"
    handed_over
}

photoshop_gone() {
    ! find_photoshop
}

start_display
shot_folder "${5:-$work/pictures}"
make_prefix
first_pages
add_photoshop 32 80.0 'Program Files (x86)\Adobe\Adobe Photoshop CC 2014' 15.0 x86
add_photoshop 64 80.0 'Program Files\Adobe\Adobe Photoshop CC 2014' 15.0 x64
add_photoshop 64 90.0 'Program Files\Adobe\Adobe Photoshop CC 2015' 16.0 x64
failed_run
install_while_photoshop_runs
window_refused
uninstall
unattended
echo "All end-to-end scenarios passed."
