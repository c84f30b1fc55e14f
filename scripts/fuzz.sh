#!/bin/bash
# A libFuzzer target, natively, for as long as you like:
#   bash scripts/fuzz.sh group-list-reader [seconds]   the group-list reader against its model
#   bash scripts/fuzz.sh netsend [seconds]             what Netsend.exe parses from outside
#   bash scripts/fuzz.sh netrecv [seconds]             the datagrams Netrecv.exe takes in
# (600 seconds unless given; the test command runs each for 5.) The fuzz
# build is $BUILD/fuzz/build (clang, TAVRIX_FUZZERS); a target runs in
# $BUILD/fuzz/<target>/, which keeps its log (fuzz.log), the inputs it found
# (work-corpus/) and any failing input (crash-*, leak-*, timeout-*, oom-*).
# The committed corpus is only read.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() { sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
case "${1:-}" in
    group-list-reader) program=group_list_reader_fuzz corpus=tests/fuzz/corpus/group_list_reader max_len=4096 ;;
    netsend) program=netsend_fuzz corpus=tests/netsend/corpus max_len=9000 ;;
    netrecv) program=netrecv_fuzz corpus=tests/netrecv/corpus max_len=33000 ;;
    *) usage ;;
esac
seconds="${2:-600}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage

ensure_packages
build="$BUILD/fuzz/build"
mkdir -p "$BUILD/fuzz"
# -O1 -g come from TAVRIX_FUZZERS; Debug keeps NDEBUG out.
if ! CC=clang CXX=clang++ configure_and_build "$build" -DCMAKE_BUILD_TYPE=Debug -DTAVRIX_FUZZERS=ON -DTAVRIX_TESTS=OFF \
    >"$BUILD/fuzz/build.log" 2>&1; then
    tail -40 "$BUILD/fuzz/build.log" >&2
    echo "The fuzz build failed; its log is $BUILD/fuzz/build.log." >&2
    exit 1
fi

run="$BUILD/fuzz/$1"
mkdir -p "$run/work-corpus"
touch "$run/started"
status=0
(cd "$run" && "$build/bin/$program" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$run/" work-corpus "$ROOT/$corpus") >"$run/fuzz.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -40 "$run/fuzz.log" >&2
    found=$(find "$run" -maxdepth 1 -type f -newer "$run/started" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
    echo "The fuzzer ($1) failed with status $status; the log is $run/fuzz.log; the input: ${found:-none was written}" >&2
    exit 1
fi
echo "$1, $seconds s: $(grep -aE '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$run/fuzz.log" | paste -sd ' ' | tr -s ' ')"
