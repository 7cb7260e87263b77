#!/usr/bin/env bash
# Drives the native installer as a user would, on fixture Wine prefixes under a private X
# display: clicks at the buttons' places in the window, follows the pages through the log and
# checks what lands on the prefix's disk and in its registry.
# Usage: native.sh INSTALLER FIXTURE_TOOL SLEEPER PAYLOAD_FOLDER [PICTURE_FOLDER]
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -ge 4 ] || fail "usage: $0 INSTALLER FIXTURE_TOOL SLEEPER PAYLOAD_FOLDER [PICTURE_FOLDER]"
installer=$1
fixture=$2
sleeper=$3
payload=$4
# The login the installer takes for the Windows user.
user=${USER:-$(id -un)}

uninstaller='C:\ProgramData\com.corvanelabs.pellmark\uninstall.exe'

# scenario NAME: a home folder (with the log) and a prefix of its own.
scenario() {
    step "$1"
    home=$work/$1/home
    prefix=$work/$1/prefix
    temp=$work/$1/temp
    mkdir -p "$home" "$temp"
    log_file=$home/corvane-install.log
    extensions=$prefix/drive_c/users/$user/AppData/Roaming/Adobe/CEP/extensions
    data=$prefix/drive_c/ProgramData/$product_folder
}

make_prefix() {
    "$fixture" make "$prefix" "$@" >/dev/null || fail "cannot make the fixture prefix"
}

entry_value() {
    "$fixture" query "$prefix" --view 32 "$product_key" "$1"
}

# run_installer PROGRAM [ARGUMENTS]: starts it on the scenario's machine and finds its window.
run_installer() {
    launch_installer env HOME="$home" WINEPREFIX="$prefix" TMPDIR="$temp" QT_QPA_PLATFORM=xcb "$@"
}

# The payload, byte for byte, in the one folder every compatible Photoshop of these prefixes
# shares; no application folder anywhere else.
check_payload() {
    same_tree "$payload" "$extensions/$product_folder"
    only_folders "$prefix/drive_c" "$data" "$extensions/$product_folder"
}

check_installed() {
    check_payload
    find "$extensions/$product_folder" -type f >"$work/written"
    same_list "$data/files.txt" "$work/written"
    cmp -s "$installer" "$data/uninstall.exe" || fail "uninstall.exe is not a copy of the installer"

    check_entry entry_value "$uninstaller"
    # A 32-bit program's entry: Windows lists it from the 32-bit view only.
    "$fixture" query "$prefix" --view 64 "$product_key" &&
        fail "the uninstall entry is in the 64-bit view"
    has_log_line 'Debug: "Launching Pellmark installer 1.1.1"'
    has_log_line 'Debug: Installation completed'
}

check_removed() {
    [ ! -e "$extensions/$product_folder" ] || fail "the application folder is still there"
    [ ! -e "$data/files.txt" ] || fail "files.txt is still there"
    local view
    for view in 32 64; do
        "$fixture" query "$prefix" --view "$view" "$product_key" &&
            fail "the uninstall entry is still there ($view-bit view)"
    done
    # The uninstaller handed over to a copy, which took the data folder with it.
    [ -z "$(find "$prefix/drive_c" -name "$product_folder")" ] ||
        fail "the product's folders are still there: $(find "$prefix/drive_c" -name "$product_folder")"
    grep -qF "Debug: \"Handing the uninstall over to $temp/pellmark-uninstall-" "$log_file" ||
        fail "the uninstall was not handed over"
    wait_for "end of the hand-over copy's folder" 120 temp_empty
}

# No hand-over folder in the temporary folder (Qt may keep its runtime folder there).
temp_empty() {
    ! compgen -G "$temp/pellmark-uninstall-*" >/dev/null
}

# The command line of the uninstall entry, run as Windows would: its program, on drive C.
run_recorded_uninstaller() {
    local command_line
    command_line=$(entry_value UninstallString) || fail "the uninstall entry has no UninstallString"
    [[ $command_line =~ ^\"[Cc]:\\([^\"]*)\"\ (.*)$ ]] ||
        fail "UninstallString is not a quoted program on drive C: $command_line"
    local program=$prefix/drive_c/${BASH_REMATCH[1]//\\//}
    local -a arguments
    read -r -a arguments <<<"${BASH_REMATCH[2]}"
    run_installer "$program" "${arguments[@]}"
}

install_and_uninstall() {
    scenario install-uninstall
    make_prefix --photoshop "$cs6" --photoshop "$cc2014_32" --photoshop "$cc2014_64" \
        --photoshop "$cc2015"
    make_neighbour "$extensions/com.example.neighbour"
    run_installer "$installer"
    wait_page installScene
    shot install
    start_run 0 finishScene
    shot finish
    check_installed
    [ ! -e "$prefix/drive_c/users/$user/AppData/Roaming/Adobe/CS6ServiceManager/extensions/$product_folder" ] ||
        fail "Pellmark went into the CS6 extensions folder"
    close_installer

    step "uninstall through the recorded uninstaller"
    local before
    before=$(shown_count)
    run_recorded_uninstaller
    uninstall_with_clicks "$before"
    check_removed
    neighbour_untouched "$extensions/com.example.neighbour"
}

not_found() {
    scenario not-found
    make_prefix
    run_installer "$installer"
    wait_page notFoundScene
    shot not-found
    close_installer
}

not_compatible() {
    scenario not-compatible
    make_prefix --photoshop "$cs6"
    run_installer "$installer"
    wait_page notCompatibleScene
    shot not-compatible
    close_installer
}

# A window start goes on without the arguments it does not take, names them in the log and
# stays the installer: only the exact /uninstall makes it the uninstaller.
stray_arguments() {
    scenario stray-arguments
    make_prefix --photoshop "$cc2015"
    run_installer "$installer" /UNINSTALL stray
    has_log_line "Warning: \"Ignoring command-line arguments the installer does not take: '/UNINSTALL', 'stray'\""
    start_run 0 finishScene
    check_installed
    close_installer
}

is_photoshop() {
    [ "$(cat "/proc/$1/comm" 2>/dev/null)" = Photoshop.exe ]
}

photoshop_running() {
    scenario photoshop-running
    make_prefix --photoshop "$cc2015"
    mkdir -p "$work/running"
    cp "$sleeper" "$work/running/Photoshop.exe"
    # A Photoshop of this machine: others on the host are not the run's concern.
    WINEPREFIX="$prefix" "$work/running/Photoshop.exe" 600 &
    local photoshop=$!
    pids+=("$photoshop")
    wait_for "running Photoshop.exe" 30 is_photoshop "$photoshop"

    run_installer "$installer"
    start_run 0 runningScene
    shot running
    [ ! -e "$extensions/$product_folder" ] || fail "the run started while Photoshop was open"

    step "the run starts by itself once Photoshop has closed"
    local before
    before=$(shown_count)
    end_process "$photoshop"
    wait_page finishScene "$before"
    check_payload
    close_installer
}

failed() {
    scenario failed
    make_prefix --photoshop "$cc2015"
    mkdir -p "$extensions"
    printf 'in the way\n' >"$extensions/$product_folder"
    run_installer "$installer"
    start_run 0 failedScene
    shot failed
    has_log_match 'Critical: "Failed to create app directory inside extension dir: .*pellmark.+"'
    has_log_line "Critical: \"The run failed: The extension's folder could not be made.\""
    [ "$(cat "$extensions/$product_folder")" = "in the way" ] || fail "the file in the way was changed"
    close_installer
}

# The run saves its list before it writes anything else: strace holds that rename until the
# test lets it go, however fast the machine.
close_during_run() {
    scenario close-during-run
    need_tools strace
    make_prefix --photoshop "$cc2015"
    run_installer "$installer"
    wait_page installScene 0
    strace -f -qq -o /dev/null -p "$installer_pid" -e trace=rename,renameat,renameat2 \
        -e inject=rename,renameat,renameat2:delay_enter=120000000:when=1 &
    local tracer=$!
    pids+=("$tracer")
    wait_for "strace to attach" 30 traced "$installer_pid"
    # The progress is drawn on the first page: the run's first line says it began.
    press install 0 "$button_y" run_started

    step "a close request during the run is ignored"
    "$e2e_dir/xclose.py" "$window" 30 || fail "the window did not answer after the close request"
    is_running "$installer_pid" || fail "the installer ended on a close request during the run"
    is_viewable || fail "the window went away on a close request during the run"
    [ -e "$extensions/$product_folder" ] && fail "the run went on while it was held"
    local before
    before=$(shown_count)
    kill -INT "$tracer"
    wait "$tracer" 2>/dev/null || true
    wait_page finishScene "$before"
    is_running "$installer_pid" || fail "the installer ended after the run"
    is_viewable || fail "the window went away after the run"
    check_payload

    step "a close request after the run ends the installer"
    close_installer
}

# Without a display a window start ends at once, saying why, with exit code 1: not an abort
# inside Qt. The log's first line of the run says who ran what.
no_display() {
    scenario no-display
    make_prefix --photoshop "$cc2015"
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" WINEPREFIX="$prefix" \
        "$installer" >"$work/no-display.out" 2>"$work/no-display.err" || status=$?
    [ "$status" -eq 1 ] || fail "a window start without a display ended with $status, not 1"
    grep -qxF "No display: run it in a desktop session, or use /quiet for an unattended run" \
        "$work/no-display.err" || fail "no display message on stderr: $(cat "$work/no-display.err")"
    grep -qE '^Debug: "Run [0-9-]{10}T[0-9:]{8}\.[0-9]{3}([+-][0-9]{2}:[0-9]{2}|Z), process [0-9]+, user .+, install, window: .+"$' \
        <(log_text | head -n 1) || fail "the log does not open with the run's line: $(log_text | head -n 1)"
    has_log_line 'Critical: "No display: run it in a desktop session, or use /quiet for an unattended run"'
}

no_display
start_display
shot_folder "${5:-$work/pictures}"
install_and_uninstall
not_found
not_compatible
stray_arguments
photoshop_running
failed
close_during_run
echo "All end-to-end scenarios passed."
