# Shared by the end-to-end tests: a private X display, the installer's window, clicks at page
# coordinates, waits on the installer's log, pictures of the pages, the checks of an installed
# product, and the clean-up of every process started here.
# shellcheck shell=bash

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pellmark-e2e.XXXXXX")
pids=()
step_name="setting up"
log_file=""
window=""
frame_left=0
frame_top=0
shots=""

# The page is the window's client area; x = 0 of the scene is its centre line.
page_width=418
page_height=490
button_y=401 # install, uninstall, start, quit and find buttons: y 380..423

product_folder=com.corvanelabs.pellmark
product_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\{A3D7215B-9C40-4F1E-B8A2-3E6C9D07F514}'

# Photoshop installations for fixture prefixes, as pellmark-fixture's --photoshop takes them
# (VIEW:SUBKEY:FOLDER:MAJOR.MINOR:BITS).
cs6='32:60.0:C:\Program Files (x86)\Adobe\Adobe Photoshop CS6:13.0:32'
cc2014_32='32:80.0:C:\Program Files (x86)\Adobe\Adobe Photoshop CC 2014:15.0:32'
cc2014_64='64:80.0:C:\Program Files\Adobe\Adobe Photoshop CC 2014:15.0:64'
cc2015='64:90.0:C:\Program Files\Adobe\Adobe Photoshop CC 2015:16.0:64'

step() {
    step_name=$*
    echo "--- [${SECONDS}s] $*"
}

fail() {
    echo "FAILED in step '$step_name': $*" >&2
    if [ -n "$log_file" ] && [ -f "$log_file" ]; then
        echo "Last lines of $log_file:" >&2
        tail -n 15 "$log_file" >&2
    fi
    if [ -s "$work/installer-output.log" ]; then
        echo "Last lines the installer printed:" >&2
        tail -n 15 "$work/installer-output.log" >&2
    fi
    exit 1
}

# sanitizer_reports FILE: the first lines of each sanitizer report in a program's output (a
# sanitizer build of the installer ends with a failure status after one).
sanitizer_reports() {
    grep -q -e '^==[0-9]*==ERROR: ' -e ': runtime error: ' "$1" || return 0
    echo "Sanitizer reports:"
    grep -A 40 -e '^==[0-9]*==ERROR: ' -e ': runtime error: ' "$1" | head -n 200
}

# Tests add their own clean-up here (a Wine server, say); it runs before the processes end.
on_exit() { :; }

end_process() {
    local pid=$1
    kill -0 "$pid" 2>/dev/null || {
        wait "$pid" 2>/dev/null || true
        return 0
    }
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 30); do
        is_running "$pid" || break
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local status=$?
    trap - EXIT
    if [ "$status" -ne 0 ] && [ -f "$work/installer-output.log" ]; then
        sanitizer_reports "$work/installer-output.log" >&2
    fi
    on_exit || true
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        end_process "${pids[i]}"
    done
    # PELLMARK_E2E_KEEP=1 keeps the scenarios' folders (logs, prefixes) for a look after a failure.
    if [ -n "${PELLMARK_E2E_KEEP:-}" ]; then
        echo "kept $work" >&2
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A child of this shell that has ended is a zombie until waited for; that counts as ended.
is_running() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "${state:0:1}" != Z ]
}

# wait_for WHAT SECONDS COMMAND...: runs COMMAND until it succeeds, or fails the test.
wait_for() {
    local what=$1 limit=$2
    shift 2
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "no $what after ${limit}s"
        sleep 0.1
    done
}

# traced PID: a tracer (strace) is attached to the process.
traced() {
    local tracer
    tracer=$(awk '/^TracerPid:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    [ -n "$tracer" ] && [ "$tracer" != 0 ]
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
}

start_display() {
    need_tools Xvfb xdotool xwininfo import convert
    # No reset when the last client leaves: the next installer would find no server for a moment.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for "X display" 30 test -s "$work/display"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY
    echo "X display $DISPLAY"
}

# shot_folder FOLDER: pictures of the pages go there ($PELLMARK_SCREENSHOTS wins).
shot_folder() {
    shots=${PELLMARK_SCREENSHOTS:-$1}
    mkdir -p "$shots" || fail "cannot make the picture folder $shots"
}

shown_count() {
    local count
    count=$(grep -c '"Showing ' "$log_file" 2>/dev/null) || count=0
    echo "$count"
}

last_page() {
    grep -o '"Showing [A-Za-z]*"' "$log_file" 2>/dev/null | tail -n 1 | sed 's/"Showing \(.*\)"/\1/'
}

# page_after PAGE BEFORE: PAGE is in view, and some page was shown after the first BEFORE ones.
page_after() {
    [ "$(shown_count)" -gt "$2" ] && [ "$(last_page)" = "$1" ]
}

# wait_page PAGE [BEFORE]: waits until the window shows PAGE after the first BEFORE pages.
wait_page() {
    local page=$1 before=${2:-0}
    local deadline=$((SECONDS + 60))
    until page_after "$page" "$before"; do
        [ "$SECONDS" -lt "$deadline" ] ||
            fail "no page $page after 60s; pages shown: $(grep -o 'Showing [A-Za-z]*' "$log_file" 2>/dev/null | tr '\n' ' ')"
        sleep 0.1
    done
}

run_started() {
    # Not -q: grep would stop reading, and the pipeline fail on sed's broken pipe.
    log_text | grep '^Debug: "The user started the ' >/dev/null
}

# has_log_line LINE: the log holds that whole line.
# The log's lines without the process id each begins with ("[4242] Debug: ...").
log_text() {
    sed -E 's/^\[[0-9]+\] //' "${1:-$log_file}" 2>/dev/null
}

has_log_line() {
    log_text | grep -xF -- "$1" >/dev/null || fail "the log has no line: $1"
}

# A line of the log that matches the extended regular expression, whole.
has_log_match() {
    log_text | grep -xE -- "$1" >/dev/null || fail "the log has no line like: $1"
}

# A time as the log gives it: local, ISO 8601 with milliseconds and the offset.
log_time='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}(Z|[+-][0-9]{2}:[0-9]{2})'

find_window() {
    window=$(xdotool search --onlyvisible --name '^Pellmark 1\.1\.1$' 2>/dev/null | head -n 1)
    [ -n "$window" ]
}

window_size() {
    xwininfo -id "$window" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }'
}

# The installer's window, and where its page lies in it: the window is the page itself, or, when
# Wine draws the frame, the page sits in it with equal borders left, right and below.
wait_window() {
    wait_for "installer window" 60 find_window
    local width height
    read -r width height < <(window_size)
    [ "$width" -ge "$page_width" ] && [ "$height" -ge "$page_height" ] ||
        fail "the window is ${width}x${height}, smaller than a page"
    frame_left=$(((width - page_width) / 2))
    frame_top=$((height - page_height - frame_left))
    [ "$frame_top" -ge 0 ] || fail "the window (${width}x${height}) has no room for the page"
}

is_viewable() {
    xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# click_page X Y: a left click at that point of the page (scene coordinates).
click_page() {
    xdotool mousemove --window "$window" $((frame_left + page_width / 2 + $1)) \
        $((frame_top + $2)) click 1
}

# press WHAT X Y COMMAND...: clicks at X Y until COMMAND succeeds. A click while the first page
# still fades in may find no button yet, so it is repeated, at most three times.
press() {
    local what=$1 x=$2 y=$3
    shift 3
    local attempt
    for attempt in 1 2 3; do
        click_page "$x" "$y"
        for _ in $(seq 50); do
            "$@" && return 0
            sleep 0.1
        done
        echo "no answer to click $attempt on the $what button"
    done
    fail "the $what button does nothing"
}

some_page_after() {
    [ "$(shown_count)" -gt "$1" ]
}

# press_button WHAT: clicks the page's main button until another page shows.
press_button() {
    press "$1" 0 "$button_y" some_page_after "$(shown_count)"
}

capture() {
    import -window "$window" "$work/window.ppm" 2>/dev/null &&
        convert "$work/window.ppm" -crop "${page_width}x${page_height}+${frame_left}+${frame_top}" \
            +repage "$1"
}

# shot NAME: a picture of the page in view once it stands still (the first page fades in).
shot() {
    [ -n "$shots" ] || return 0
    local previous="$work/previous.ppm" current="$work/current.ppm"
    capture "$previous" || fail "cannot take a picture of the window"
    for _ in $(seq 25); do
        sleep 0.2
        capture "$current" || fail "cannot take a picture of the window"
        cmp -s "$previous" "$current" && break
        mv "$current" "$previous"
    done
    convert "$current" -define png:exclude-chunks=date,time "$shots/$1.png" ||
        fail "cannot write $shots/$1.png"
}

# launch_installer COMMAND...: starts the installer in the background ($installer_pid) and
# waits for its window.
launch_installer() {
    find_window && fail "an installer window is still open"
    "$@" >>"$work/installer-output.log" 2>&1 &
    installer_pid=$!
    pids+=("$installer_pid")
    wait_window
}

# A close request, after which the installer must end well.
close_installer() {
    close_window "$installer_pid"
    ended_well "$installer_pid" "the installer"
}

# start_run BEFORE PAGE: on the install page shown after the first BEFORE pages, clicks install
# and waits for PAGE.
start_run() {
    wait_page installScene "$1"
    local before
    before=$(shown_count)
    press_button install
    wait_page "$2" "$before"
}

# uninstall_with_clicks BEFORE: on the uninstaller's first page (shown after the first BEFORE
# pages) clicks uninstall, then quit on the last page, after which the uninstaller must end.
uninstall_with_clicks() {
    wait_page installScene "$1"
    shot uninstall
    local before
    before=$(shown_count)
    press_button uninstall
    wait_page finishScene "$before"
    shot uninstall-finish
    press quit 0 "$button_y" process_ended "$installer_pid"
    ended_well "$installer_pid" "the uninstaller"
}

# close_window: a close request that must end the installer (process $1).
close_window() {
    "$e2e_dir/xclose.py" "$window" 0 || fail "cannot send a close request"
    wait_for "end of the installer after the close request" 60 process_ended "$1"
}

process_ended() {
    ! is_running "$1"
}

# ended_well PID WHAT: the ended child's exit status is 0.
ended_well() {
    local status=0
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "$2 ended with status $status"
}

# same_tree PAYLOAD FOLDER: FOLDER holds exactly the payload's files, byte for byte.
same_tree() {
    [ -d "$2" ] || fail "$2 is missing"
    diff -r "$1" "$2" >"$work/diff" 2>&1 || fail "$2 differs from the payload: $(head -n 5 "$work/diff")"
}

# same_list LIST EXPECTED: the installed-files list names exactly the expected paths.
same_list() {
    [ -f "$1" ] || fail "$1 is missing"
    LC_ALL=C sort "$1" >"$work/listed"
    LC_ALL=C sort "$2" >"$work/expected"
    diff "$work/expected" "$work/listed" >"$work/diff" ||
        fail "$1 does not list exactly the written files: $(head -n 5 "$work/diff")"
}

# A folder of another extension, which the installer must leave alone.
make_neighbour() {
    mkdir -p "$1/CSXS"
    printf '<ExtensionManifest Id="com.example.neighbour"/>\n' >"$1/CSXS/manifest.xml"
    printf 'neighbour\n' >"$1/index.html"
    cp -r "$1" "$work/neighbour"
}

neighbour_untouched() {
    diff -r "$work/neighbour" "$1" >/dev/null 2>&1 || fail "the unrelated extension $1 was changed"
}

# only_folders DRIVE_C FOLDER...: the product's folders on drive C are exactly these.
only_folders() {
    local drive=$1
    shift
    local found expected
    found=$(find "$drive" -name "$product_folder" | LC_ALL=C sort | tr '\n' ' ')
    expected=$([ $# -eq 0 ] || printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' ')
    [ "$found" = "$expected" ] || fail "the product's folders are '$found', not '$expected'"
}

# check_entry GETTER UNINSTALLER: the values of the uninstall entry, read with GETTER NAME (a
# REG_DWORD as "dword:DECIMAL"), for the uninstaller at that Windows path.
check_entry() {
    local getter=$1 uninstaller=$2 name expected actual
    for name in DisplayName UninstallString DisplayIcon Publisher DisplayVersion \
        QuietUninstallString URLInfoAbout HelpLink NoModify NoRepair; do
        case $name in
        DisplayName) expected=Pellmark ;;
        UninstallString) expected="\"$uninstaller\" /uninstall" ;;
        DisplayIcon) expected=$uninstaller ;;
        Publisher) expected=Tarnwick ;;
        DisplayVersion) expected=1.1.1 ;;
        QuietUninstallString) expected="\"$uninstaller\" /uninstall /quiet" ;;
        URLInfoAbout) expected=http://corvanelabs.com/l/pellmark/faq/ ;;
        HelpLink) expected=mailto:support@corvanelabs.com ;;
        NoModify | NoRepair) expected=dword:1 ;;
        esac
        actual=$("$getter" "$name") || fail "the uninstall entry has no $name"
        [ "$actual" = "$expected" ] || fail "$name is '$actual', not '$expected'"
    done
    actual=$("$getter" EstimatedSize) || fail "the uninstall entry has no EstimatedSize"
    [[ $actual =~ ^dword:[1-9][0-9]*$ ]] || fail "EstimatedSize is '$actual', not a size in KB"
    actual=$("$getter" InstallDate) || fail "the uninstall entry has no InstallDate"
    [[ $actual =~ ^20[0-9]{6}$ ]] || fail "InstallDate is '$actual', not yyyymmdd"
    # Only where the run installed into one folder, and then that folder.
    if actual=$("$getter" InstallLocation); then
        [[ $actual == *"\\$product_folder" ]] || fail "InstallLocation is '$actual'"
    fi
}
