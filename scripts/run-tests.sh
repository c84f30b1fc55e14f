#!/bin/bash
# Builds everything and runs every test, headless. A failing suite does not
# stop the run; the last line counts every test case of it (GoogleTest's
# cases, each fuzzer, each check of the end-to-end scripts): "N passed, M
# failed".
# Two runs can share a machine: TAVRIX_JOBS, TAVRIX_DISPLAY_BASE and
# TAVRIX_SUBNET_BASE set the build's jobs (cores + 2), the first X display
# (90) and the first /16 of the test networks (10.246), with TAVRIX_BUILD
# a build folder of its own.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages

RESULTS="$BUILD/test-results"
rm -rf "$RESULTS" && mkdir -p "$RESULTS"
PASSED=0 FAILED=0 STOPPED=""

# A GoogleTest report's cases; a program that left none (it did not run,
# or died) counts as one failure.
count_gtest() {  # XML report
    local counts passed failed
    if ! counts="$(gtest_report_counts "$1")"; then
        FAILED=$((FAILED + 1))
        return 1
    fi
    read -r passed failed <<<"$counts"
    PASSED=$((PASSED + passed)) FAILED=$((FAILED + failed))
    [ "$failed" -eq 0 ]
}

# Each entry of CTest's log ("  3/51 Test  #3: name ....   Passed  0.1 sec")
# by the cases of the report its program left in the folder; an entry that
# is not a GoogleTest program (a *_dlls_test check) is one case. A program
# whose report has no failure but that CTest failed still failed once; a
# log without CTest's closing summary adds a failure too.
count_ctest() {  # its output, the reports' folder
    local line name verdict
    while IFS= read -r line; do
        name="$(sed -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: +([^ ]+).*/\1/' <<<"$line")"
        verdict=passed
        [[ "$line" =~ \ Passed\ +[0-9.]+\ sec$ ]] || verdict=failed
        if [[ "$name" == *_dlls_test ]]; then
            if [ "$verdict" = passed ]; then PASSED=$((PASSED + 1)); else FAILED=$((FAILED + 1)); fi
        elif count_gtest "$2/$name.xml" && [ "$verdict" = failed ]; then
            FAILED=$((FAILED + 1))
        fi
    done < <(grep -aE '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: ' "$1" || true)
    grep -qaE '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" || FAILED=$((FAILED + 1))
}

# GTEST_OUTPUT, a folder, has each program leave its report there; a Wine
# program takes it as a Windows path, which Wine passes on from the
# environment.
run_ctest() {  # name, native or wine, ctest arguments...
    local name="$1" kind="$2" reports="$RESULTS/$1" output
    shift 2
    mkdir -p "$reports"
    case "$kind" in
        native) output="xml:$reports/" ;;
        wine) output="xml:$(winepath -w "$reports")\\" ;;
    esac
    GTEST_OUTPUT="$output" ctest "$@" 2>&1 | tee "$RESULTS/$name.log" || true
    count_ctest "$RESULTS/$name.log" "$reports"
}

# A check that is one test of its own (a fuzzer's run).
count_one() {  # command...
    if "$@"; then PASSED=$((PASSED + 1)); else FAILED=$((FAILED + 1)); fi
}

# A script that counts its own checks in a line of its own, "N passed, M
# failed", its last: one that stopped before it printed one, or that
# failed with none failed there, failed once.
count_script() {  # log file, command...
    local log="$1" status=0 line
    shift
    "$@" 2>&1 | tee "$log" || status=$?
    line="$(grep -aE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1 || true)"
    if [[ "$line" =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
        PASSED=$((PASSED + BASH_REMATCH[1])) FAILED=$((FAILED + BASH_REMATCH[2]))
        [ "$status" -eq 0 ] || [ "${BASH_REMATCH[2]}" -gt 0 ] || FAILED=$((FAILED + 1))
    else
        FAILED=$((FAILED + 1))
    fi
}

# The groups' records the run leaves belong in the prefixes' Documents,
# inside the build: the home folder gains none.
records_at_home() { { find "$HOME" -maxdepth 1 -name 'Netsend-группа-*.txt' -printf '%f\n' 2>/dev/null || true; } | sort; }
RECORDS_AT_HOME_BEFORE="$(records_at_home)"
home_gained_no_record() {
    local gained
    gained="$(comm -13 <(printf '%s\n' "$RECORDS_AT_HOME_BEFORE") <(records_at_home) | grep -v '^$' || true)"
    [ -z "$gained" ] && return 0
    echo "The run left groups' records in $HOME:" >&2
    echo "$gained" >&2
    return 1
}

closing_line() {
    local status=$?
    end_wine_session
    [ -z "$STOPPED" ] || echo "The run stopped at: $STOPPED"
    echo "$PASSED passed, $FAILED failed"
    if [ "$status" -eq 0 ] && { [ "$FAILED" -ne 0 ] || [ -n "$STOPPED" ]; }; then status=1; fi
    exit "$status"
}
WINE_SESSION_PREFIX="$BUILD/wine-tests"
trap closing_line EXIT

echo "== Native build and tests"
STOPPED="the native build"
configure_and_build "$BUILD/native"
STOPPED=""
run_ctest native native --test-dir "$BUILD/native" --output-on-failure

echo "== Under libFuzzer, 5 s each: the group-list reader, what Netsend.exe parses, what Netrecv.exe takes in"
count_one bash "$ROOT/scripts/fuzz.sh" group-list-reader 5
count_one bash "$ROOT/scripts/fuzz.sh" netsend 5
count_one bash "$ROOT/scripts/fuzz.sh" netrecv 5

echo "== 64-bit Windows build (compile check)"
STOPPED="the 64-bit Windows build"
configure_and_build "$BUILD/win64" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" -DTAVRIX_TESTS=OFF

echo "== 32-bit Windows build"
STOPPED="the 32-bit Windows build"
build_windows

STOPPED="the Wine session"
prefix="$WINE_SESSION_PREFIX"
fresh_wine_prefix "$prefix"
start_headless_display "$BUILD/xvfb.log"
# A Russian keymap, so Alt with a Cyrillic letter reaches the mnemonics.
setxkbmap -display "$DISPLAY" -layout ru
xdotool mousemove 512 384
prepare_russian_locale
start_wine_desktop "$prefix" Tests
STOPPED=""

echo "== Windows tests under Wine, ANSI code page 1251"
# TAVRIX_CTEST_ARGS narrows the run, e.g. "-R send_group" while working on one area.
LC_ALL=ru_RU.UTF-8 run_ctest win-1251 wine --test-dir "$BUILD/win32" --output-on-failure ${TAVRIX_CTEST_ARGS:-}
echo "== Windows tests under Wine, ANSI code page 1252"
LC_ALL=C.UTF-8 run_ctest win-1252 wine --test-dir "$BUILD/win32" --output-on-failure -L codepage ${TAVRIX_CTEST_ARGS:-}

echo "== The release zip, unpacked into an empty folder, under ANSI code page 1252"
STOPPED="the release zip"
release_zip="$(bash "$ROOT/scripts/make-release.sh" | tail -1)"
STOPPED=""
unpacked="$BUILD/release-check"
rm -rf "$unpacked" && mkdir -p "$unpacked"
unzip -q "$release_zip" -d "$unpacked"
TAVRIX_RELEASE_DIR="$(winepath -w "$unpacked/$(basename "$release_zip" .zip)")" LC_ALL=C.UTF-8 \
    wine "$BUILD/win32/bin/release_test.exe" --gtest_output="xml:$(winepath -w "$RESULTS/release.xml")" || true
count_gtest "$RESULTS/release.xml" || true

echo "== Delivery tool (Netsend.exe) end to end"
TAVRIX_E2E_RESULTS="$RESULTS/e2e.xml" bash "$ROOT/scripts/netsend-e2e.sh" || true
count_gtest "$RESULTS/e2e.xml" || true

echo "== The receiver (Netrecv.exe) end to end, in an office of network namespaces"
count_script "$RESULTS/netrecv-e2e.log" bash "$ROOT/scripts/netrecv-e2e.sh"

echo "== No group's record left in the home folder"
count_one home_gained_no_record
