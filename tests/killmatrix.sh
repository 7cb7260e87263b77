#!/usr/bin/env bash
# Kills an install run at each of its file operations in turn, as a power cut or a killed
# process would, and checks what every such kill leaves: the list names every file of the
# product on the disk, the registry file is the old one or a whole new one, and the next
# install and an uninstall then leave nothing of the product.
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
    echo "FAILED after a kill at file operation $n: $*" >&2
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

# How many of those calls a process makes before the run starts, and with the run.
count() {
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
        strace -f -qq -o "$work/count" -e trace="$calls" "$fixture" "$1" "$prefix" >/dev/null 2>&1
    grep -cvE '^[0-9]+ +\+\+\+|resumed>' "$work/count"
}
first=$(($(count discover) - 2))
[ "$first" -ge 1 ] || first=1

# The files of the product in the extensions folders, as the list names them.
product_files() {
    find "$1/drive_c/users" -path '*/com.corvanelabs.pellmark/*' -type f 2>/dev/null | sort
}

check_listed() {
    local prefix=$1 list=$1/drive_c/ProgramData/com.corvanelabs.pellmark/files.txt file
    while IFS= read -r file; do
        [ -f "$list" ] || fail "$file is on the disk and there is no list"
        grep -qxF -- "$file" "$list" || fail "$file is on the disk and not in the list"
    done < <(product_files "$prefix")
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
    [ -z "$(find "$prefix/drive_c/users" -name com.corvanelabs.pellmark)" ] ||
        fail "an application folder is left after the uninstall"
    [ -z "$(find "$data" -name 'files.txt*')" ] || fail "a list is left after the uninstall"
    [ -z "$(find "$prefix" -maxdepth 1 -name 'system.reg.*')" ] || fail "a registry file is left"
    if "$fixture" query "$prefix" --view 32 "$key"; then
        fail "the uninstall entry is left after the uninstall"
    fi
}

n=$first
while true; do
    rm -rf "$prefix"
    cp -a "$template" "$prefix"
    cp "$prefix/system.reg" "$work/old.reg"
    status=0
    # In a subshell of its own, which reports the kill to /dev/null and passes its status on.
    # A sanitizer build's leak check needs ptrace, which strace holds: it is left to the runs
    # below.
    (
        ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
            strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls:signal=KILL:when=$n" \
            "$fixture" install "$prefix" >/dev/null 2>&1
        exit $?
    ) 2>/dev/null || status=$?
    case $status in
    0) ;;
    137) ;;
    *) fail "the run ended with $status" ;;
    esac
    check_listed "$prefix"
    check_registry "$prefix"
    "$fixture" install "$prefix" >/dev/null 2>&1 || fail "the next install failed"
    check_listed "$prefix"
    "$fixture" uninstall "$prefix" >/dev/null 2>&1 || fail "the uninstall failed"
    check_nothing_left "$prefix"
    [ "$status" -eq 0 ] && break
    n=$((n + 1))
done
echo "Killed an install run at each of its $((n - first)) file operations ($first to $((n - 1)))"
