#!/usr/bin/env bash
# Kills an install run over an earlier installation, and an uninstall run, at their file
# operations in turn, as a power cut or a killed process would, and checks what every such kill
# leaves: the list names every file of the product on the disk, the application folder is the
# old one or the new one and whole, the registry file is the old one or a whole new one, and the
# next runs then leave nothing of the product. Every rename is tried, and every STRIDE-th of the
# other operations (KILL_STRIDE, 3 by default; 1 tries them all). With INSTALLER, the same for
# the uninstall that the data folder's uninstaller hands over to its copy: the original and the
# copy are each killed (KILL_HANDOVER_STRIDE, 3 by default, samples the copy's operations).
# Usage: killmatrix.sh FIXTURE_TOOL [INSTALLER]
set -euo pipefail
fixture=$1
installer=${2:-}
command -v strace >/dev/null || {
    echo "strace is not installed"
    exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/pellmark-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
template=$work/template
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\{A3D7215B-9C40-4F1E-B8A2-3E6C9D07F514}'
# The calls through which the installer changes files; the kill comes on entry to one.
calls=openat,mkdirat,unlinkat,renameat,renameat2,write,fsync,fchmod,fchown

fail() {
    echo "FAILED after a kill at ${point:-?} (the call and its number in the run): $*" >&2
    exit 1
}

prefix=$work/prefix
# A machine with two Photoshop versions sharing one extensions folder, installed once before,
# so that a run also removes an earlier installation. Each run starts from a copy of it in the
# same place: a list names the files where they were written.
"$fixture" make "$prefix" \
    --photoshop '64:90.0:C:\Program Files\Adobe\Adobe Photoshop CC 2015:16.0:64' \
    --photoshop '32:80.0:C:\Program Files (x86)\Adobe\Adobe Photoshop CC 2014:15.0:32' >/dev/null
"$fixture" install "$prefix" 2>/dev/null || {
    echo "the first install failed" >&2
    exit 1
}
cp -a "$prefix" "$template"

stride=${KILL_STRIDE:-3}

# The calls of a run that succeeds (pellmark-fixture ACTION), one line each: the call and the
# how-manieth of that call in the run's thread, which is how strace counts the calls it acts on.
# Then the points to kill at: every rename, and every STRIDE-th other call; the calls the
# process makes before the run (loading libraries, discovery: as many as "discover" makes) are
# skipped.
points() {
    local run
    for run in discover "$1"; do
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            strace -f -qq -o "$work/$run.trace" -e trace="$calls" "$fixture" "$run" "$prefix" \
            >/dev/null 2>&1
    done
    awk -v stride="$stride" '
        /resumed>|^[0-9]+ +\+\+\+/ { next }
        {
            pid = $1; call = $2; sub(/\(.*/, "", call)
            if (FILENAME != file) { file = FILENAME; main = ""; delete seen }
            if (main == "") main = pid
            if (pid != main) next
            ordinal = ++seen[call]
            if (FILENAME == ARGV[1]) { before[call] = ordinal; next }
            if (ordinal <= before[call]) next
            if (call ~ /^rename/ || ++other % stride == 0) print call, ordinal
        }' "$work/discover.trace" "$work/$1.trace"
}

# The files of the product in the extensions folders, as the list names them.
product_files() {
    find "$1/drive_c/users" -path '*/com.corvanelabs.pellmark/*' -type f 2>/dev/null | sort
}

# A staging folder or an old folder put aside, which the list names as a whole.
swap_folders() {
    find "$1/drive_c/users" -name 'com.corvanelabs.pellmark.*' 2>/dev/null | sort
}

check_listed() {
    local prefix=$1 list=$1/drive_c/ProgramData/com.corvanelabs.pellmark/files.txt file
    while IFS= read -r file; do
        [ -f "$list" ] || fail "$file is on the disk and there is no list"
        grep -qxF -- "$file" "$list" || fail "$file is on the disk and not in the list"
    done < <(product_files "$prefix")
    while IFS= read -r file; do
        [ -f "$list" ] || fail "$file is on the disk and there is no list"
        grep -qxF -- "swap-folder:$file" "$list" || fail "$file is on the disk and not in the list"
    done < <(swap_folders "$prefix")
}

# The application folder as the first install left it (the same files as a new one), whole.
check_whole() {
    diff -r "$template/$app" "$1/$app" >/dev/null || fail "the application folder is not whole"
}

check_no_swap_left() {
    [ -z "$(swap_folders "$1")" ] || fail "a staging or old folder is left: $(swap_folders "$1")"
}

check_registry() {
    local prefix=$1
    cmp -s "$prefix/system.reg" "$work/old.reg" && return 0
    # Not the old file: then a whole new one, with everything else still readable.
    "$fixture" query "$prefix" --view 32 "$key" UninstallString >/dev/null ||
        fail "system.reg changed but holds no uninstall entry"
    "$fixture" query "$prefix" --view 64 'Software\Adobe\Photoshop\90.0' ApplicationPath >/dev/null ||
        fail "system.reg lost Photoshop's key"
    [ "$(tail -c 1 "$prefix/system.reg" | od -An -c | tr -d ' ')" = '\n' ] ||
        fail "system.reg does not end with its last line"
}

check_nothing_left() {
    local prefix=$1 data=$1/drive_c/ProgramData/com.corvanelabs.pellmark
    [ -z "$(find "$prefix/drive_c/users" -name 'com.corvanelabs.pellmark*')" ] ||
        fail "an application folder is left after the uninstall"
    [ -z "$(find "$data" -name 'files.txt*' 2>/dev/null)" ] || fail "a list is left after the uninstall"
    [ -z "$(find "$prefix" -maxdepth 1 -name 'system.reg.*')" ] || fail "a registry file is left"
    if "$fixture" query "$prefix" --view 32 "$key"; then
        fail "the uninstall entry is left after the uninstall"
    fi
}

app=$(find "$template/drive_c/users" -path '*/extensions/com.corvanelabs.pellmark' | head -1)
[ -n "$app" ] || {
    echo "the first install wrote no application folder" >&2
    exit 1
}
app=${app#"$template"/}

# kill ACTION CALL N: restores the machine and runs ACTION, killed on entry to the Nth CALL of
# its thread; status is what it ended with (137 when killed).
kill_at() {
    rm -rf "$prefix"
    cp -a "$template" "$prefix"
    cp "$prefix/system.reg" "$work/old.reg"
    status=0
    # In a subshell of its own, which reports the kill to /dev/null and passes its status on.
    # A sanitizer build's leak check needs ptrace, which strace holds: it is left to the runs
    # below.
    (
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            strace -f -qq -o /dev/null -e trace="$2" -e inject="$2:signal=KILL:when=$3" \
            "$fixture" "$1" "$prefix" >/dev/null 2>&1
        exit $?
    ) 2>/dev/null || status=$?
    case $status in
    0 | 137) ;;
    *) fail "the run ended with $status" ;;
    esac
}

# An install over the earlier installation; the next run an install, or (every other point)
# straight an uninstall.
cp -a "$template" "$prefix"
mapfile -t install_points < <(points install)
killed=0 n=0
for point in "${install_points[@]}"; do
    n=$((n + 1))
    read -r call ordinal <<<"$point"
    kill_at install "$call" "$ordinal"
    [ "$status" -eq 137 ] && killed=$((killed + 1))
    check_listed "$prefix"
    check_whole "$prefix"
    check_registry "$prefix"
    if [ $((n % 2)) -eq 0 ]; then
        "$fixture" install "$prefix" >/dev/null 2>&1 || fail "the next install failed"
        check_listed "$prefix"
        check_whole "$prefix"
        check_no_swap_left "$prefix"
    fi
    "$fixture" uninstall "$prefix" >/dev/null 2>&1 || fail "the uninstall failed"
    check_nothing_left "$prefix"
done
echo "Killed an install run over an earlier one at $killed of ${#install_points[@]} points" \
    "(every rename, 1 in $stride of the other file operations)"

# An uninstall; the next run an uninstall.
rm -rf "$prefix"
cp -a "$template" "$prefix"
mapfile -t uninstall_points < <(points uninstall)
killed=0
for point in "${uninstall_points[@]}"; do
    read -r call ordinal <<<"$point"
    kill_at uninstall "$call" "$ordinal"
    [ "$status" -eq 137 ] && killed=$((killed + 1))
    check_listed "$prefix"
    "$fixture" uninstall "$prefix" >/dev/null 2>&1 || fail "the next uninstall failed"
    check_nothing_left "$prefix"
done
echo "Killed an uninstall run at $killed of ${#uninstall_points[@]} points" \
    "(every rename, 1 in $stride of the other file operations)"

[ -n "$installer" ] || exit 0

# The uninstall handed over: the real program, installed by itself so that the data folder's
# uninstaller is the program, started from there. Its copy runs from a hand-over folder in the
# test's own temporary folder (TMPDIR: a chain of folders only root or this user can change).
home=$work/home
temp=$work/temp
data=$prefix/drive_c/ProgramData/com.corvanelabs.pellmark
mkdir -p "$home"
rm -rf "$prefix" "$template"
"$fixture" make "$prefix" \
    --photoshop '64:90.0:C:\Program Files\Adobe\Adobe Photoshop CC 2015:16.0:64' \
    --photoshop '32:80.0:C:\Program Files (x86)\Adobe\Adobe Photoshop CC 2014:15.0:32' >/dev/null
env HOME="$home" WINEPREFIX="$prefix" TMPDIR="$temp" "$installer" /quiet >/dev/null 2>&1 || {
    echo "the installer's install failed" >&2
    exit 1
}
cp -a "$prefix" "$template"

# on_machine PROGRAM [ARGUMENTS...]: runs it on the test's machine, home and temporary folder.
on_machine() {
    env HOME="$home" WINEPREFIX="$prefix" TMPDIR="$temp" "$@"
}

restore_handover() {
    rm -rf "$prefix" "$temp"
    cp -a "$template" "$prefix"
    mkdir "$temp"
}

# The points of a hand-over that goes through: both processes' calls that change something (no
# opening to read) and name a path of the machine or of the temporary folder, each as strace
# counts it (the how-manieth of that call in its thread), and only where that count is first
# reached there: strace counts every thread alike, so a count the original reached first kills
# the original. Of those: every rename; every call of the original, of its run of writes that
# copies the program the first, middle and last; the copy's last four (the data folder's
# uninstaller, the data folder, the copy and its folder); and 1 in STRIDE of the copy's others.
# Each line says whose call it is.
handover_points() {
    restore_handover
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        on_machine strace -f -qq -y -o "$work/handover.trace" -e trace="$calls" \
        "$data/uninstall.exe" /uninstall /quiet >/dev/null 2>&1 ||
        fail "the uninstall to trace failed"
    awk -v stride="${KILL_HANDOVER_STRIDE:-3}" -v machine="$prefix" -v temp="$temp" '
        /resumed>|^[0-9]+ +\+\+\+/ { next }
        {
            pid = $1; call = $2; sub(/\(.*/, "", call)
            if (!(pid in role)) role[pid] = ++processes == 1 ? "original" : "copy"
            ordinal = ++seen[pid, call]
            if ((call, ordinal) in reached) next
            reached[call, ordinal] = 1
            if (index($0, machine) == 0 && index($0, temp) == 0) next
            if (call == "openat" && !match($0, /O_CREAT|O_WRONLY|O_RDWR/)) next
            # The copy looks for running Photoshops in /proc first: how many files it opens
            # depends on the processes that run, so its counts of openat are no points.
            if (call == "openat" && role[pid] == "copy") next
            file = $0; sub(/^[0-9]+ +[a-z0-9]+\(/, "", file); sub(/,.*/, "", file)
            n++; what[n] = call " " ordinal " " role[pid]; kind[n] = call; who[n] = role[pid]
            target[n] = call == "write" ? file : ""
            if (who[n] == "copy") last = n
        }
        END {
            for (i = 1; i <= n; i++) {
                if (who[i] == "original" && target[i] != "") {
                    # A run of writes to one file: its first, middle and last.
                    for (j = i; j < n && target[j + 1] == target[i]; j++) {}
                    print what[i]
                    if (j > i + 1) print what[int((i + j) / 2)]
                    if (j > i) print what[j]
                    i = j
                } else if (who[i] == "original" || kind[i] ~ /^rename/ || i > last - 4 ||
                           ++other % stride == 0) {
                    print what[i]
                }
            }
        }' "$work/handover.trace"
}

# The entry and the disk after a kill: an entry only while its uninstaller is there to run, and
# while a list is there, an entry that lets the user run it (the list goes before the entry).
check_entry() {
    if "$fixture" query "$prefix" --view 32 "$key" >/dev/null 2>&1; then
        [ -f "$data/uninstall.exe" ] || fail "the uninstall entry is left without its uninstaller"
    else
        [ ! -f "$data/files.txt" ] || fail "the list is left without the uninstall entry"
    fi
}

check_nothing_left_handover() {
    check_nothing_left "$prefix"
    [ ! -e "$data" ] || fail "the data folder is left: $(ls -A "$data")"
    [ -z "$(ls -A "$temp")" ] || fail "the temporary folder holds $(ls -A "$temp")"
}

mapfile -t handover_points < <(handover_points)
original=0 copy=0
for point in "${handover_points[@]}"; do
    read -r call ordinal whose <<<"$point"
    restore_handover
    status=0
    (
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            on_machine strace -f -qq -o /dev/null -e trace="$call" \
            -e inject="$call:signal=KILL:when=$ordinal" \
            "$data/uninstall.exe" /uninstall /quiet >/dev/null 2>&1
        exit $?
    ) 2>/dev/null || status=$?
    # Killed itself (137), or ending with 1 when its copy was killed.
    case $whose:$status in
    original:137) original=$((original + 1)) ;;
    copy:1) copy=$((copy + 1)) ;;
    *) fail "the run ended with $status, not as the $whose killed" ;;
    esac
    check_listed "$prefix"
    check_entry
    # The next uninstall: the data folder's uninstaller while it is there, another copy of the
    # program once it is gone.
    if [ -f "$data/uninstall.exe" ]; then
        on_machine "$data/uninstall.exe" /uninstall /quiet >/dev/null 2>&1 ||
            fail "the next uninstall failed"
    else
        on_machine "$installer" /uninstall /quiet >/dev/null 2>&1 || fail "the next uninstall failed"
    fi
    check_nothing_left_handover
done
echo "Killed a handed-over uninstall at ${#handover_points[@]} points: $original in the" \
    "original, $copy in its copy"
