#!/bin/bash
# Times Tavrix's start to a visible window under Wine against the smallest
# dialog program built the same way, in turns in one run, and prints the
# sizes of Tavrix.exe and Netsend.exe.
#   benchmarks/startup-bench.sh [repetitions]    (default 15)
# TAVRIX_BUILD moves the build folder, as for the tests.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

repetitions="${1:-15}"
[[ "$repetitions" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [repetitions]" >&2; exit 2; }

start_benchmark_session startup-bench startup_bench.exe empty_dialog_win.exe
bench="$BUILD/win32/bin/startup_bench.exe"

echo "== Start-up benchmark, $repetitions repetitions"
cd "$BUILD/win32/bin"
wine "$bench" "$repetitions"
