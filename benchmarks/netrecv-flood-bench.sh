#!/bin/bash
# Netrecv.exe under a flood, in a network namespace of its own (loopback
# only, nothing else reachable): 10,000 datagrams a second for 10 s by
# default, from 20 loopback addresses, valid messages mixed with copies sent
# again, garbage and oversize datagrams (benchmarks/netrecv_flooder.cpp).
# It says whether every valid message was acknowledged and journalled once,
# Netrecv's memory (resident, sampled every 0.25 s: at start, peak, end),
# its CPU and the wineserver's per datagram, and the time from a datagram to
# the window showing it (benchmarks/netrecv_latency_bench_win.cpp), before
# the flood and after it.
# Then, from a fresh start, forged sources (benchmarks/netrecv_forger.cpp):
# a peer answers the receiver's entry; entries with the longest names from
# that many addresses (41,000 by default), with Netrecv's peak memory and
# whether a 16 KB message is still acknowledged after them; then 30 forged
# addresses send 10 messages each, and the peer one: what was acknowledged.
# NETRECV_EXE names another Netrecv.exe to measure (an earlier build's).
#   bash benchmarks/netrecv-flood-bench.sh [rate] [seconds] [entries]      (run as root)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

RATE="${1:-10000}" SECONDS_="${2:-10}" ENTRIES="${3:-41000}"
[[ "$RATE" =~ ^[1-9][0-9]*$ && "$SECONDS_" =~ ^[1-9][0-9]*$ && "$ENTRIES" =~ ^[1-9][0-9]*$ ]] ||
    { echo "usage: $0 [rate] [seconds] [entries]" >&2; exit 2; }
ensure_packages
build_targets native netrecv_flooder netrecv_forger
build_targets win32 Netrecv netrecv_latency_bench

WORK="$BUILD/netrecv-flood-bench"
ID=$$
SENDER_NS="nfb$ID" SENDER_PREFIX="$BUILD/netrecv-flood-bench-wine"
trap end_namespaces EXIT
make_namespaces "$SENDER_NS"
ip -n "$SENDER_NS" link set lo up
# The second latency run's messages come from an address of their own.
ip -n "$SENDER_NS" addr add $(run_subnet 4).0.101/32 dev lo

rm -rf "$WORK"
mkdir -p "$WORK/app"
SENDER_DISPLAY=$(run_display 50)
start_namespace_display "$SENDER_NS" "$SENDER_DISPLAY" "$WORK/xvfb.log"
start_sender_wine "$WORK/app" NetrecvBench
cp "${NETRECV_EXE:-$BUILD/win32/bin/Netrecv.exe}" "$WORK/app/Netrecv.exe"
cp "$BUILD/win32/bin/netrecv_latency_bench.exe" "$WORK/app/"
printf '[Netrecv]\r\nSound = нет\r\n' >"$WORK/app/Netrecv.ini"
JOURNAL_FOLDER="$SENDER_PREFIX/drive_c/users/$(id -un)/AppData/Local/Netrecv"
rm -rf "$JOURNAL_FOLDER"

# The Unix processes of the namespace: Netrecv.exe's and the wineserver's.
in_namespace() {  # pattern of the command line
    local pid
    for pid in $(ip netns pids "$SENDER_NS"); do
        tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "$1" && { echo "$pid"; return 0; }
    done
    return 1
}
receiver_listens() { grep -qs "на порту UDP 2425" "$JOURNAL_FOLDER/Журнал.txt"; }
start_netrecv() {  # with an empty journal
    rm -rf "$JOURNAL_FOLDER"
    sender "$WORK/app" wine Netrecv.exe >"$WORK/netrecv.out" 2>&1 &
    PIDS+=($!)
    wait_for 300 receiver_listens || { echo "Netrecv did not start" >&2; cat "$WORK/netrecv.out" >&2; exit 1; }
    NETRECV_PID=$(in_namespace 'Netrecv.exe') || { echo "Netrecv's process is not to be found" >&2; exit 1; }
}
start_netrecv
SERVER_PID=$(in_namespace 'wineserver') || { echo "the wineserver is not to be found" >&2; exit 1; }

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# The receiver's largest RSS, sampled four times a second while the load runs.
peak_rss_while() {  # the load's pid
    local peak rss
    peak=$(rss_kb "$NETRECV_PID")
    while kill -0 "$1" 2>/dev/null; do
        rss=$(rss_kb "$NETRECV_PID")
        [ "$rss" -gt "$peak" ] && peak=$rss
        sleep 0.25
    done
    echo "$peak"
}

latency() {  # address to send to (and so from), result file
    sender "$WORK/app" wine netrecv_latency_bench.exe 2425 10 "$1" "$2" || { echo "latency run failed" >&2; exit 1; }
}
latency 127.0.0.1 before.result

start_rss=$(rss_kb "$NETRECV_PID")
netrecv_before=$(cpu_ticks "$NETRECV_PID") server_before=$(cpu_ticks "$SERVER_PID")
ip netns exec "$SENDER_NS" "$BUILD/native/bin/netrecv_flooder" 2425 "$RATE" "$SECONDS_" 20 "$WORK/flood.result" &
FLOODER=$!
peak_rss=$(peak_rss_while "$FLOODER")
wait "$FLOODER" || { echo "the flooder failed" >&2; exit 1; }
netrecv_after=$(cpu_ticks "$NETRECV_PID") server_after=$(cpu_ticks "$SERVER_PID")
end_rss=$(rss_kb "$NETRECV_PID")
latency $(run_subnet 4).0.101 after.result

get() { grep -m1 "^$2=" "$1" | cut -d= -f2; }
R="$WORK/flood.result"
sent=$(get "$R" sent) new=$(get "$R" new)
# Each new message has one "пришло" record; numbers are the flooder's own.
journalled=$(grep -a -P '\tпришло\t' "$JOURNAL_FOLDER"/Журнал*.txt | grep -a -oP 'номер: \K[0-9]+' | sort | uniq -c |
    awk -v f="$R.numbers" 'BEGIN { while ((getline n < f) > 0) want[n] = 1 }
        ($2 in want) { once += ($1 == 1); more += ($1 > 1) } END { printf "%d %d", once, more }')
read -r once more <<<"$journalled"
ticks=$(getconf CLK_TCK)
echo "Netrecv.exe under $RATE datagrams a second for $SECONDS_ s ($sent sent: $new new messages," \
    "$(get "$R" copies) copies sent again, $(get "$R" garbage) garbage, $(get "$R" oversize) oversize;" \
    "the sender fell behind its rate by $(get "$R" behind_ms) ms at worst)"
echo "  new messages acknowledged: $(get "$R" acknowledged_new) of $new ($(get "$R" acknowledgements) acknowledgements in all)"
echo "  journalled once: $once of $new; journalled more than once: $more"
awk -v s="$start_rss" -v p="$peak_rss" -v e="$end_rss" \
    'BEGIN { printf "  memory (resident): %.1f MB at start, %.1f MB at peak, %.1f MB at the end\n", s / 1024, p / 1024, e / 1024 }'
awk -v n=$((netrecv_after - netrecv_before)) -v w=$((server_after - server_before)) -v t="$ticks" -v d="$sent" \
    'BEGIN { printf "  CPU: Netrecv.exe %.2f s (%.1f us a datagram), wineserver %.2f s (%.1f us a datagram)\n",
             n / t, 1e6 * n / t / d, w / t, 1e6 * w / t / d }'
for run in before after; do
    f="$WORK/app/$run.result"
    echo "  datagram to window ($run the flood, $(get "$f" samples) messages): median $(get "$f" median_ms) ms," \
        "min $(get "$f" min_ms) ms, max $(get "$f" max_ms) ms"
done

# --- Forged sources, from a fresh start ---------------------------------------
sender "$WORK/app" wine Netrecv.exe /exit >/dev/null 2>&1
wait_for 200 process_gone "$NETRECV_PID" || { echo "Netrecv did not end on /exit" >&2; exit 1; }
start_netrecv
# The peer answers our entry while it is fresh.
ip netns exec "$SENDER_NS" "$BUILD/native/bin/netrecv_forger" answer 2425 127.0.0.50
start_rss=$(rss_kb "$NETRECV_PID")
ip netns exec "$SENDER_NS" "$BUILD/native/bin/netrecv_forger" entries 2425 "$ENTRIES" 2000 "$WORK/entries.result" &
FORGER=$!
peak_rss=$(peak_rss_while "$FORGER")
wait "$FORGER" || { echo "the forger failed" >&2; exit 1; }
end_rss=$(rss_kb "$NETRECV_PID")
ip netns exec "$SENDER_NS" "$BUILD/native/bin/netrecv_forger" unread 2425 30 10 127.0.0.50 "$WORK/unread.result" ||
    { echo "the forger failed" >&2; exit 1; }
E="$WORK/entries.result" U="$WORK/unread.result"
alive=yes
process_gone "$NETRECV_PID" && alive="no: it ended"
echo "Netrecv.exe under forged sources (Netrecv still running: $alive)"
awk -v n="$(get "$E" entries)" -v s="$start_rss" -v p="$peak_rss" -v e="$end_rss" -v b="$(get "$E" behind_ms)" \
    'BEGIN { printf "  %d entries with the longest names from as many addresses (the sender %d ms behind at worst):\n", n, b
             printf "    memory (resident): %.1f MB at start, %.1f MB at peak, %.1f MB at the end\n", s / 1024, p / 1024, e / 1024 }'
echo "    a 16 KB message after them acknowledged: $( [ "$(get "$E" big_acknowledged)" = 1 ] && echo yes || echo no)"
notices=$(grep -a -c -P '\tприёмник\t.*не обработан' "$JOURNAL_FOLDER"/Журнал*.txt 2>/dev/null || true)
echo "    failures journalled as notices: ${notices:-0}"
echo "  30 forged addresses, 10 messages each: $(get "$U" forged_acknowledged) of $(get "$U" forged) acknowledged;" \
    "then the peer that answered our entry: $( [ "$(get "$U" genuine_acknowledged)" = 1 ] && echo acknowledged || echo refused)"
