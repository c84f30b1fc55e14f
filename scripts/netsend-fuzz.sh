#!/bin/bash
# Netsend's parsers under libFuzzer, natively (see tests/netsend/netsend_fuzz.cpp):
#   bash scripts/netsend-fuzz.sh [seconds]      (default 5; e.g. 600 for a longer run)
# New inputs go to a corpus in the build folder; the committed one is only read.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
seconds="${1:-5}"
folder="$BUILD/netsend-fuzz"
mkdir -p "$folder/work-corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$ROOT" \
    "$ROOT"/netsend/core/{text,command_line,settings,ipmsg,outcome,delivery,handover}.cpp "$ROOT/tests/netsend/netsend_fuzz.cpp" \
    -o "$folder/netsend_fuzz"
status=0
(cd "$folder" && ./netsend_fuzz -max_total_time="$seconds" -max_len=9000 -print_final_stats=1 \
    work-corpus "$ROOT/tests/netsend/corpus") >"$folder/fuzz.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    tail -40 "$folder/fuzz.log" >&2
    echo "The fuzzer found a fault; the input is in $folder (crash-*)." >&2
    exit 1
fi
grep -aE "^stat::(number_of_executed_units|new_units_added)" "$folder/fuzz.log" | tr '\n' ' '
echo
