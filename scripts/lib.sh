# Shared by scripts/run and scripts/test: package set-up and the Windows toolchain.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the Debian packages named that are not installed yet.
need_packages() {
    local missing=() installed
    # One query for all: a start with everything present costs a few milliseconds.
    installed=$(dpkg-query -W -f='${Package}:${Architecture} ${Status}\n' "$@" 2>/dev/null |
        awk '/ ok installed$/ { print $1 }') || true
    for package in "$@"; do
        case "$package" in
        *:*) grep -qxF "$package" <<<"$installed" || missing+=("$package") ;;
        *) grep -q "^$package:" <<<"$installed" || missing+=("$package") ;;
        esac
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
# The pages' font where Segoe UI is missing: Liberation Sans, close to its widths.
native_packages+=(fonts-liberation)
# XXH3, header-only, for the copies' checksums (the Windows build takes the header too).
native_packages+=(libxxhash-dev)
# libdeflate, which unpacks the payload's compressed files in the native build.
native_packages+=(libdeflate-dev)
# The end-to-end tests: a private X display, clicks, close requests, window pictures, processes,
# a run held at a system call.
test_packages=(xvfb xauth xdotool x11-utils imagemagick python3-xlib procps strace
    python3-jsonschema python3-yaml)
# The release: Authenticode signing and the test certificate.
release_packages=(osslsigncode openssl git)
# The sanitizer leg and the fuzz targets: clang with its sanitizer runtimes and libFuzzer, and
# the symbolizer that names the frames of their reports.
sanitizer_packages=(clang-14 libclang-rt-14-dev llvm-14)
windows_packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine32:i386 wine64)

# windows_qt 32|64: the static Qt for that Windows architecture, unpacked once into the build
# tree; prints its folder. The product, the 32-bit exe, uses the Qt built for size
# (qt5.15.8-win32-small4, into build/qt5-win32-small4); the 64-bit test build the plain static
# one (qt5.15.8-win64-static, into build/qt5-win64).
windows_qt() {
    local arch=$1 name folder
    case $arch in
    32) name=qt5.15.8-win32-small4 folder=qt5-win32-small4 ;;
    64) name=qt5.15.8-win64-static folder=qt5-win64 ;;
    *)
        echo "No Windows Qt for architecture '$arch'" >&2
        return 1
        ;;
    esac
    local dir="$repo/build/$folder"
    if [ ! -f "$dir/lib/cmake/Qt5/Qt5Config.cmake" ]; then
        local variable="PELLMARK_QT_WIN${arch}_TARBALL"
        local tarball="${!variable:-$repo/../shared/toolchains/$name.tar.xz}"
        if [ ! -f "$tarball" ]; then
            echo "The static Qt for $arch-bit Windows is missing: set $variable to $name.tar.xz" >&2
            return 1
        fi
        mkdir -p "$repo/build"
        rm -rf "$dir"
        tar xJf "$tarball" -C "$repo/build"
        if [ ! -f "$dir/lib/cmake/Qt5/Qt5Config.cmake" ]; then
            echo "$tarball did not unpack into $dir" >&2
            return 1
        fi
    fi
    echo "$dir"
}

# Configures and builds the native tree of Qt 5 or 6 (build/qt5, build/qt6).
build_native() {
    local dir="$repo/build/qt$1"
    cmake -S "$repo" -B "$dir" -DPELLMARK_QT_MAJOR="$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build "$dir" -j"$(nproc)"
}

# The native Qt 5 tree built by clang with the sanitizers (build/asan), or the fuzz tree
# (build/fuzz): Debug keeps Qt's and the project's assertions, -O1 keeps the runs fast.
configure_clang_tree() {
    local dir=$1
    shift
    CC=clang-14 CXX=clang++-14 cmake -S "$repo" -B "$dir" -DPELLMARK_QT_MAJOR=5 \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" "$@" >/dev/null
}

build_sanitize() {
    configure_clang_tree "$repo/build/asan" -DPELLMARK_SANITIZE=ON &&
        cmake --build "$repo/build/asan" -j"$(nproc)"
}

# build_fuzz TARGET...: the fuzz targets named (fuzz-TARGET) and what they need.
build_fuzz() {
    configure_clang_tree "$repo/build/fuzz" -DPELLMARK_FUZZ=ON &&
        cmake --build "$repo/build/fuzz" -j"$(nproc)" --target "${@/#/fuzz-}"
}

# The symbolizer of the clang that built the sanitizer trees.
sanitizer_symbolizer() {
    local symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
    if [ ! -x "$symbolizer" ]; then
        echo "$symbolizer is missing (Debian package llvm-14)" >&2
        return 1
    fi
    echo "$symbolizer"
}

# build_windows [32|64] [BUILD OPTIONS...]: configures and builds the Windows tree (build/win32,
# build/win64) with the static Qt, everything or what the options name (--target X).
# 32-bit is the product; 64-bit is for tests on machines without 32-bit support.
build_windows() {
    local arch=${1:-32}
    build_windows_in "$repo/build/win$arch" "$arch" "${@:2}"
}

# build_windows_in DIR 32|64 [BUILD OPTIONS...]: the same in the build folder DIR (the release
# builds the product in a folder of its own, with the same toolchain and settings).
build_windows_in() {
    local dir=$1 arch=$2 qt
    qt=$(windows_qt "$arch") || return 1
    # A tree configured with another Qt keeps that Qt's package folders in its cache.
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "Qt5_DIR:PATH=$qt/lib/cmake/Qt5" "$dir/CMakeCache.txt"; then
        rm -f "$dir/CMakeCache.txt"
    fi
    cmake -S "$repo" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw$arch.cmake" \
        -DPELLMARK_QT_WIN${arch}_DIR="$qt" -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        cmake --build "$dir" -j"$(nproc)" "${@:3}"
}

# Which Windows build this machine can test under Wine, found by trying: 32 when the 32-bit
# Wine loader starts, 64 when it cannot (a kernel without 32-bit program support), or what
# PELLMARK_WINDOWS_TEST_ARCH forces. Prints the architecture, then the reason on a second line.
windows_test_arch() {
    case "${PELLMARK_WINDOWS_TEST_ARCH:-}" in
    32 | 64)
        printf '%s\nPELLMARK_WINDOWS_TEST_ARCH=%s forces it\n' "$PELLMARK_WINDOWS_TEST_ARCH" "$PELLMARK_WINDOWS_TEST_ARCH"
        return 0
        ;;
    "") ;;
    *)
        echo "PELLMARK_WINDOWS_TEST_ARCH must be 32 or 64, not '$PELLMARK_WINDOWS_TEST_ARCH'" >&2
        return 1
        ;;
    esac
    local said
    if said=$(/usr/lib/wine/wine --version 2>&1); then
        printf '32\nthis machine runs 32-bit programs (%s)\n' "$said"
    else
        printf '64\nthe 32-bit Wine loader cannot start here (%s)\n' "$(tail -n 1 <<<"$said")"
    fi
}
