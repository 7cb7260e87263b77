#!/usr/bin/env bash
# The unattended installer ("/quiet") as deployment tools run it: no display at all, one run
# per call on a fixture Wine prefix, and the exit code that tells how it went.
# Usage: quiet.sh INSTALLER FIXTURE_TOOL SLEEPER PAYLOAD_FOLDER
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -ge 4 ] || fail "usage: $0 INSTALLER FIXTURE_TOOL SLEEPER PAYLOAD_FOLDER"
installer=$1
fixture=$2
sleeper=$3
payload=$4
user=${USER:-$(id -un)}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

scenario() {
    step "$1"
    home=$work/$1/home
    prefix=$work/$1/prefix
    temp=$work/$1/temp
    mkdir -p "$home" "$temp"
    log_file=$home/corvane-install.log
    extensions=$prefix/drive_c/users/$user/AppData/Roaming/Adobe/CEP/extensions
    common_extensions="$prefix/drive_c/Program Files (x86)/Common Files/Adobe/CEP/extensions"
    data=$prefix/drive_c/ProgramData/$product_folder
    if [ $# -gt 1 ]; then
        "$fixture" make "$prefix" "${@:2}" >/dev/null || fail "cannot make the fixture prefix"
    else
        "$fixture" make "$prefix" >/dev/null || fail "cannot make the fixture prefix"
    fi
}

# quietly EXPECTED PROGRAM [ARGUMENTS]: runs it on the scenario's machine, which must end with
# that exit code and that summary line.
quietly() {
    local expected=$1 status=0
    shift
    env HOME="$home" WINEPREFIX="$prefix" TMPDIR="$temp" "$@" >"$work/stdout" 2>"$work/stderr" ||
        status=$?
    [ "$status" = "$expected" ] ||
        fail "exit code $status instead of $expected; it printed: $(tail -n 3 "$work/stderr")"
    log_text | grep -E "^Debug: \"Unattended (install|uninstall) ended with exit code $expected: " >/dev/null ||
        fail "the log has no summary line for exit code $expected; it ends: $(tail -n 4 "$log_file")"
}

photoshop_runs() {
    mkdir -p "$work/running"
    cp "$sleeper" "$work/running/Photoshop.exe"
    # A Photoshop of this machine: others on the host are not the run's concern.
    WINEPREFIX="$prefix" "$work/running/Photoshop.exe" "$1" &
    photoshop=$!
    pids+=("$photoshop")
}

# detected: the README's detection rule, as a deployment tool applies it: the uninstall key
# read from the 64-bit registry (where the 32-bit product's entry lies below WOW6432Node) has
# DisplayVersion 1.1.1.
detection_key='SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{A3D7215B-9C40-4F1E-B8A2-3E6C9D07F514}'
detected() {
    [ "$("$fixture" query "$prefix" --view 64 "$detection_key" DisplayVersion 2>/dev/null)" = 1.1.1 ]
}

install_and_uninstall() {
    scenario install --photoshop "$cc2015"
    quietly 0 "$installer" /quiet "/log=$work/copy.log"
    same_tree "$payload" "$extensions/$product_folder"
    find "$extensions/$product_folder" -type f >"$work/written"
    same_list "$data/files.txt" "$work/written"
    "$fixture" query "$prefix" --view 32 "$product_key" UninstallString >/dev/null ||
        fail "no uninstall entry"
    has_log_line 'Debug: "Unattended install ended with exit code 0: done"'
    cmp -s "$log_file" "$work/copy.log" || fail "/log=PATH did not get the same lines"
    detected || fail "the detection rule does not find the installed product"

    step "the recorded uninstaller, unattended, hands over to a copy that leaves nothing behind"
    quietly 0 "$data/uninstall.exe" /uninstall /quiet
    grep -qF "Debug: \"Handing the uninstall over to $temp/pellmark-uninstall-" "$log_file" ||
        fail "the uninstall was not handed over"
    [ ! -e "$extensions/$product_folder" ] || fail "the application folder is still there"
    [ ! -e "$data" ] || fail "the data folder is still there: $(ls -A "$data")"
    [ -z "$(ls -A "$temp")" ] || fail "the hand-over left $(ls -A "$temp")"
    if "$fixture" query "$prefix" --view 32 "$product_key"; then
        fail "the uninstall entry is still there"
    fi
    if detected; then
        fail "the detection rule still finds the product after the uninstall"
    fi
}

# An uninstall that fails in the copy fails for the caller too, and keeps its uninstaller.
failed_handover_uninstall() {
    scenario failed-uninstall --photoshop "$cc2015"
    quietly 0 "$installer" /quiet
    rm "$data/files.txt"
    truncate -s 17M "$data/files.txt"
    quietly 1 "$data/uninstall.exe" /uninstall /quiet
    grep -qF "Debug: \"Handing the uninstall over to $temp/pellmark-uninstall-" "$log_file" ||
        fail "the uninstall was not handed over"
    [ -x "$data/uninstall.exe" ] || fail "the uninstaller of a failed uninstall is gone"
    [ -e "$extensions/$product_folder" ] || fail "the failed uninstall removed the extension"
    [ -z "$(ls -A "$temp")" ] || fail "the hand-over left $(ls -A "$temp")"
}

no_photoshop() {
    scenario not-found
    quietly 2 "$installer" /quiet
    scenario only-cs6 --photoshop "$cs6"
    quietly 2 "$installer" /QUIET
    [ -z "$(find "$prefix/drive_c" -name "$product_folder")" ] || fail "something was installed"
}

photoshop_open() {
    scenario running --photoshop "$cc2015"
    photoshop_runs 600
    quietly 3 "$installer" /quiet
    has_log_line 'Debug: "Unattended install ended with exit code 3: Photoshop is running"'

    step "it waits as long as it is told"
    local started=$SECONDS
    quietly 3 "$installer" /quiet /wait=1
    [ $((SECONDS - started)) -ge 1 ] || fail "it did not wait"
    has_log_line 'Debug: "Unattended install ended with exit code 3: Photoshop is still running after 1 seconds"'
    has_log_match "Debug: \"Photoshop is running: waiting for it to close, from $log_time\""
    has_log_match "Debug: \"Photoshop is still running: the wait ended at $log_time\""
    [ ! -e "$extensions/$product_folder" ] || fail "it installed while Photoshop was open"
    end_process "$photoshop"

    step "and installs once Photoshop has closed"
    photoshop_runs 2
    quietly 0 "$installer" /quiet /Wait
    # Unless Photoshop had closed before this run looked (on a very slow machine), it waited.
    if [ "$(grep -c 'waiting for it to close' "$log_file")" -ge 2 ]; then
        has_log_match "Debug: \"Photoshop was closed: the wait ended at $log_time, after [0-9]+\.[0-9] s\""
    fi
    [ -e "$extensions/$product_folder" ] || fail "nothing was installed after the wait"
}

failed_run() {
    scenario failed --photoshop "$cc2015"
    mkdir -p "$extensions"
    printf 'in the way\n' >"$extensions/$product_folder"
    quietly 1 "$installer" /quiet
    has_log_match 'Critical: "Failed to create app directory inside extension dir: .*pellmark.+"'
}

bad_command_lines() {
    local line number=0
    for line in "/quiet /bogus" "/quiet /UNINSTALL" "/quiet /wait=soon" "/quiet /log="; do
        number=$((number + 1))
        scenario "bad-command-line-$number" --photoshop "$cc2015"
        # shellcheck disable=SC2086 # the switches are words
        quietly 4 "$installer" $line
        grep -q '^Usage: ' "$work/stderr" || fail "no usage line for '$line'"
        log_text | grep '^Critical: "Usage: ' >/dev/null || fail "no usage line in the log for '$line'"
        [ ! -e "$extensions/$product_folder" ] || fail "'$line' installed something"
    done
}

# A relative WINEPREFIX names no machine: refused as Wine refuses it, with nothing installed,
# not even into the prefix it would name from the current folder.
relative_prefix() {
    scenario relative-prefix --photoshop "$cc2015"
    local status=0 program
    program=$(readlink -f "$installer")
    (cd "$work/relative-prefix" &&
        env HOME="$home" WINEPREFIX=prefix TMPDIR="$temp" "$program" /quiet \
            >"$work/stdout" 2>"$work/stderr") || status=$?
    [ "$status" = 4 ] || fail "a relative WINEPREFIX ended with $status instead of 4"
    grep -qF 'WINEPREFIX must be an absolute path, not "prefix"' "$work/stderr" ||
        fail "no reason on standard error for a relative WINEPREFIX"
    has_log_line 'Critical: "WINEPREFIX must be an absolute path, not \"prefix\""'
    [ ! -e "$extensions/$product_folder" ] || fail "a relative WINEPREFIX installed something"
}

# A /log=PATH that cannot be used fails the run before anything is installed: a folder that
# does not exist, a folder, a link (the run is elevated; the link's target stays untouched).
unusable_log() {
    local number=0 copy target=$work/protected-profile
    printf 'protected\n' >"$target"
    ln -sf "$target" "$work/linked.log"
    for copy in "$work/no-such-folder/copy.log" "$work" "$work/linked.log"; do
        number=$((number + 1))
        scenario "unusable-log-$number" --photoshop "$cc2015"
        quietly 4 "$installer" /quiet "/log=$copy"
        grep -qF "Cannot use $copy as the log file: " "$work/stderr" ||
            fail "no reason on standard error for /log=$copy"
        [ "$(grep -c 'as the log file' "$work/stderr")" = 1 ] ||
            fail "the reason was not given once for /log=$copy"
        grep -qF "Critical: \"Cannot use $copy as the log file: " "$log_file" ||
            fail "no reason in the log for /log=$copy"
        [ ! -e "$extensions/$product_folder" ] || fail "/log=$copy installed something"
    done
    [ ! -e "$work/no-such-folder" ] || fail "the missing folder was made"
    [ "$(cat "$target")" = protected ] || fail "the link's target was written"
}

all_users() {
    scenario all-users --photoshop "$cc2015"
    quietly 0 "$installer" /quiet /AllUsers
    same_tree "$payload" "$common_extensions/$product_folder"
    [ ! -e "$extensions/$product_folder" ] || fail "/allusers installed for the user too"
    find "$common_extensions/$product_folder" -type f >"$work/written"
    same_list "$data/files.txt" "$work/written"
    step "the uninstall removes the machine-wide copy"
    quietly 0 "$data/uninstall.exe" /uninstall /quiet
    [ ! -e "$common_extensions/$product_folder" ] || fail "the machine-wide copy is still there"
}

# hold_lock SECONDS: another run holds the machine (the prefix's lock file) for that long.
hold_lock() {
    local lock=$prefix/.pellmark.lock
    (
        exec 9>>"$lock"
        flock 9
        exec sleep "$1"
    ) &
    holder=$!
    pids+=("$holder")
    wait_for "lock holder" 10 lock_is_held
}

lock_is_held() {
    ! flock -n "$prefix/.pellmark.lock" true
}

# is_installed: the product, its list and its uninstall entry are all there and agree.
is_installed() {
    [ -e "$extensions/$product_folder" ] || return 1
    find "$extensions/$product_folder" -type f >"$work/written"
    same_list "$data/files.txt" "$work/written"
    "$fixture" query "$prefix" --view 32 "$product_key" UninstallString >/dev/null ||
        fail "installed, but no uninstall entry"
}

# is_gone: no product, no list, no uninstall entry.
is_gone() {
    [ ! -e "$extensions/$product_folder" ] || return 1
    [ ! -e "$data/files.txt" ] || fail "uninstalled, but files.txt is still there"
    if "$fixture" query "$prefix" --view 32 "$product_key" >/dev/null; then
        fail "uninstalled, but the uninstall entry is still there"
    fi
}

another_run() {
    scenario another-run --photoshop "$cc2015"
    hold_lock 600
    quietly 5 "$installer" /quiet
    has_log_line 'Debug: "Unattended install ended with exit code 5: another run is in progress"'
    quietly 5 "$installer" /uninstall /quiet

    step "it waits as long as it is told for the other run"
    quietly 5 "$installer" /quiet /wait=1
    has_log_line 'Debug: "Waiting for another run of Pellmark to end"'
    has_log_line 'Debug: "Unattended install ended with exit code 5: another run is still in progress after 1 seconds"'
    [ ! -e "$extensions/$product_folder" ] || fail "it installed while another run held the machine"
    [ ! -e "$data" ] || fail "it touched the data folder while another run held the machine"
    end_process "$holder"

    step "and installs once the other run has ended"
    hold_lock 5 # long enough to be seen held on a busy machine
    quietly 0 "$installer" /quiet /wait=60
    has_log_line 'Debug: "The other run has ended"'
    is_installed || fail "nothing was installed after the wait"
}

# together ROUNDS FIRST SECOND: both runs ("install" or "uninstall") start at once, ROUNDS
# times; each ends done or refused for the other, never failed, and the machine is left whole.
together() {
    local rounds=$1 first=$2 second=$3 round kind status
    local -a arguments
    for round in $(seq "$rounds"); do
        local -a running=()
        for kind in "$first" "$second"; do
            arguments=(/quiet)
            [ "$kind" = install ] || arguments=(/uninstall /quiet)
            env HOME="$home" WINEPREFIX="$prefix" "$installer" "${arguments[@]}" \
                >>"$work/stdout" 2>>"$work/stderr" &
            running+=($!)
        done
        local -a statuses=()
        for pid in "${running[@]}"; do
            status=0
            wait "$pid" || status=$?
            statuses+=("$status")
        done
        case "${statuses[*]}" in
        "0 0" | "0 5" | "5 0") ;;
        *) fail "round $round: $first and $second ended with ${statuses[*]}" ;;
        esac
        is_installed || is_gone || fail "round $round: the product is half there"
        if [ "$first" = install ] && [ "$second" = install ]; then
            is_installed || fail "round $round: two installs left nothing installed"
        fi
        if [ -d "$data" ] && find "$data" -maxdepth 1 -name '*.pellmark~*' | grep -q .; then
            fail "round $round: a temporary file was left behind"
        fi
    done
    return 0
}

runs_at_once() {
    scenario two-installs --photoshop "$cc2015"
    together 20 install install
    scenario install-and-uninstall --photoshop "$cc2015"
    together 20 install uninstall
}

unreadable_registry() {
    # A registry that exists but cannot be read says nothing about Photoshop: the run failed.
    local kind
    for kind in garbage pipe; do
        scenario "unreadable-registry-$kind" --photoshop "$cc2015"
        rm "$prefix/system.reg"
        if [ "$kind" = pipe ]; then
            mkfifo "$prefix/system.reg"
        else
            printf 'not a registry\n' >"$prefix/system.reg"
        fi
        quietly 1 "$installer" /quiet
        has_log_line 'Critical: "Unable to detect installations: the machine'"'"'s registry cannot be read"'
        has_log_line 'Debug: "Unattended install ended with exit code 1: the machine'"'"'s registry cannot be read"'
        [ ! -e "$extensions/$product_folder" ] || fail "it installed without a readable registry"
    done
}

# An administrator's run acts only on an administrator's machine: a prefix a user owns is refused
# before anything is touched, while that user's own run, which needs no elevation, goes on.
machine_rule() {
    if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
        step "skipped: the machine rule needs root to play a user who owns a prefix"
        return 0
    fi
    local owner=4321 registry
    scenario user-prefix --photoshop "$cc2015"
    chown -R "$owner:$owner" "$prefix"
    registry=$(sha256sum <"$prefix/system.reg")
    quietly 1 "$installer" /quiet
    has_log_match "Critical: \"Refusing this machine: .*it is owned by uid $owner, not root\""
    [ "$(sha256sum <"$prefix/system.reg")" = "$registry" ] || fail "the registry was changed"
    [ ! -e "$prefix/.pellmark.lock" ] || fail "the run lock was taken"
    [ ! -e "$data" ] || fail "the data folder was made"

    step "the prefix's owner installs on it without elevation"
    home=$work/user-prefix/owner-home
    log_file=$home/corvane-install.log
    mkdir -p "$home"
    chown "$owner:$owner" "$home"
    chmod 0755 "$work" "$work/user-prefix"
    # Wine names the profile after the login name; this user has the one the prefix was made for.
    quietly 0 env USER="$user" setpriv --reuid="$owner" --regid="$owner" --clear-groups \
        "$installer" /quiet
    [ -f "$extensions/$product_folder/CSXS/manifest.xml" ] || fail "nothing was installed"
    [ "$(stat -c %u "$data/files.txt")" = "$owner" ] || fail "the list is not the owner's"
}

install_and_uninstall
machine_rule
failed_handover_uninstall
another_run
runs_at_once
no_photoshop
unreadable_registry
photoshop_open
failed_run
bad_command_lines
relative_prefix
unusable_log
all_users
echo "All unattended scenarios passed."
