# Shared by scripts/run and scripts/test: package set-up and the Windows toolchain.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages named that are not installed yet.
need_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}"
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
    fi
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

native_packages=(cmake make g++ qtbase5-dev qt6-base-dev libgl-dev fonts-dejavu-core)
# The end-to-end tests: a private X display, clicks, close requests, window pictures, processes.
test_packages=(xvfb xauth xdotool x11-utils imagemagick python3-xlib procps)
windows_packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
    gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine32:i386 wine64)

# The static Qt for 32-bit Windows, unpacked once into the build tree; prints its folder.
windows_qt() {
    local dir="$repo/build/qt5-win32"
    if [ ! -f "$dir/lib/cmake/Qt5/Qt5Config.cmake" ]; then
        local tarball="${PELLMARK_QT_WIN32_TARBALL:-$repo/../shared/toolchains/qt5.15.8-win32-static.tar.xz}"
        if [ ! -f "$tarball" ]; then
            echo "The static Qt for Windows is missing: set PELLMARK_QT_WIN32_TARBALL to qt5.15.8-win32-static.tar.xz" >&2
            return 1
        fi
        mkdir -p "$repo/build"
        rm -rf "$dir"
        tar xJf "$tarball" -C "$repo/build"
    fi
    echo "$dir"
}

# Configures and builds the native tree of Qt 5 or 6 (build/qt5, build/qt6).
build_native() {
    local dir="$repo/build/qt$1"
    cmake -S "$repo" -B "$dir" -DPELLMARK_QT_MAJOR="$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build "$dir" -j"$(nproc)"
}

# Configures and builds the Windows tree (build/win32) with the static Qt.
build_windows() {
    local qt dir="$repo/build/win32"
    qt=$(windows_qt) || return 1
    cmake -S "$repo" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw32.cmake" \
        -DPELLMARK_QT_WIN32_DIR="$qt" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        cmake --build "$dir" -j"$(nproc)"
}
