#!/usr/bin/env bash
# Kills an install run over an earlier installation, and an uninstall run, at their file
# operations in turn, as a power cut or a killed process would, and checks what every such kill
# leaves: the list names every file of the product on the disk, the application folder is the
# old one or the new one and whole, the registry file is the old one or a whole new one, and the
# next runs then leave nothing of the product. Every rename is tried, and every STRIDE-th of the
# other operations (KILL_STRIDE, 3 by default; 1 tries them all).
# Usage: killmatrix.sh FIXTURE_TOOL
set -euo pipefail
fixture=$1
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
    [ -z "$(find "$data" -name 'files.txt*')" ] || fail "a list is left after the uninstall"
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
