#!/bin/bash
# Builds everything and runs every test, headless.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages

echo "== Native build and tests"
configure_and_build "$BUILD/native"
ctest --test-dir "$BUILD/native" --output-on-failure

echo "== Under libFuzzer, 5 s each: the group-list reader, what Netsend.exe parses, what Netrecv.exe takes in"
bash "$ROOT/scripts/fuzz.sh" group-list-reader 5
bash "$ROOT/scripts/fuzz.sh" netsend 5
bash "$ROOT/scripts/fuzz.sh" netrecv 5

echo "== 64-bit Windows build (compile check)"
configure_and_build "$BUILD/win64" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" -DTAVRIX_TESTS=OFF

echo "== 32-bit Windows build"
build_windows

prefix="$BUILD/wine-tests"
fresh_wine_prefix "$prefix"
WINE_SESSION_PREFIX="$prefix"
trap end_wine_session EXIT
start_headless_display "$BUILD/xvfb.log"
# A Russian keymap, so Alt with a Cyrillic letter reaches the mnemonics.
setxkbmap -display "$DISPLAY" -layout ru
xdotool mousemove 512 384
prepare_russian_locale
start_wine_desktop "$prefix" Tests

echo "== Windows tests under Wine, ANSI code page 1251"
# TAVRIX_CTEST_ARGS narrows the run, e.g. "-R send_group" while working on one area.
LC_ALL=ru_RU.UTF-8 ctest --test-dir "$BUILD/win32" --output-on-failure ${TAVRIX_CTEST_ARGS:-}
echo "== Windows tests under Wine, ANSI code page 1252"
LC_ALL=C.UTF-8 ctest --test-dir "$BUILD/win32" --output-on-failure -L codepage ${TAVRIX_CTEST_ARGS:-}

echo "== The release zip, unpacked into an empty folder, under ANSI code page 1252"
release_zip="$(bash "$ROOT/scripts/make-release.sh" | tail -1)"
unpacked="$BUILD/release-check"
rm -rf "$unpacked" && mkdir -p "$unpacked"
unzip -q "$release_zip" -d "$unpacked"
TAVRIX_RELEASE_DIR="$(winepath -w "$unpacked")" LC_ALL=C.UTF-8 wine "$BUILD/win32/bin/release_test.exe"

echo "== Delivery tool (Netsend.exe) end to end"
bash "$ROOT/scripts/netsend-e2e.sh"

echo "== The receiver (Netrecv.exe) end to end, in an office of network namespaces"
bash "$ROOT/scripts/netrecv-e2e.sh"
