#!/bin/bash
# Times the send to the group for a big List.txt under Wine, next to a bare
# loop of process starts and to a cmd for /f loop, in one run.
#   benchmarks/group-send-bench.sh [lines]    (default 10000; try 500 first)
# TAVRIX_BUILD moves the build folder, as for the tests.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

lines="${1:-10000}"
[[ "$lines" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [lines]" >&2; exit 2; }

start_benchmark_session bench group_send_bench.exe ExitAtOnceTool.exe
bench="$BUILD/win32/bin/group_send_bench.exe"

echo "== Group send benchmark, $lines lines"
wine "$bench" "$lines"
