#!/bin/bash
# Delivery speed of Netsend.exe under Wine to a local receiver (netsend_peer
# in a network namespace of its own, one veth pair away), each message a new
# Netsend.exe process as Tavrix starts it, against the floor: one bare start
# of a program that does nothing plus one UDP round trip to the same receiver.
#   bash benchmarks/netsend-bench.sh [messages]      (default 40; run as root)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

COUNT="${1:-40}"
[[ "$COUNT" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [messages]" >&2; exit 2; }
ensure_packages
build_targets native netsend_peer
build_targets win32 Netsend netsend_probe

WORK="$BUILD/netsend-bench"
ID=$$
NS_P="nbp$ID"
SENDER_NS="nbs$ID" SENDER_PREFIX="$BUILD/netsend-bench-wine"
SENDER=$(run_subnet 2).0.1 PEER=$(run_subnet 2).0.2
trap end_namespaces EXIT
make_namespaces "$SENDER_NS" "$NS_P"
join_namespaces "$SENDER_NS" "bs$ID" "$SENDER/24" "$NS_P" "bp$ID" "$PEER/24"

rm -rf "$WORK"
mkdir -p "$WORK/peer" "$WORK/tool"
ip netns exec "$NS_P" "$BUILD/native/bin/netsend_peer" --dir "$WORK/peer" "$PEER=ack" >/dev/null 2>&1 &
PIDS+=($!)
wait_for 100 test -f "$WORK/peer/ready" || { echo "netsend_peer did not start" >&2; exit 1; }

SENDER_DISPLAY=$(run_display 40)
start_namespace_display "$SENDER_NS" "$SENDER_DISPLAY" "$WORK/xvfb.log"
# One wineserver for the run, as on a PC where Windows is already up.
start_sender_wine "$WORK/tool" NetsendBench

cp "$BUILD/win32/bin/Netsend.exe" "$BUILD/win32/bin/netsend_probe.exe" "$WORK/tool/"
printf '[Netsend]\r\nTransports = ipmsg\r\nSenderName = bench\r\n' >"$WORK/tool/Netsend.ini"
# As Tavrix spells them: "NetSend.exe" a send to one, "Netsend.exe" a group's copy.
printf 'NetSend.exe /%s /Тестовое сообщение для замера' "$PEER" >"$WORK/tool/message.cmd"
printf 'Netsend.exe /%s /Тестовое сообщение для замера' "$PEER" >"$WORK/tool/group.cmd"

probe() { sender "$WORK/tool" wine netsend_probe.exe "$@"; }
probe noop  # warms the prefix up
probe bench message.cmd "$COUNT" bench.result || { echo "deliveries failed" >&2; exit 1; }
probe burst group.cmd 20 burst.result || { echo "burst deliveries failed" >&2; exit 1; }
probe floor "$PEER" 2425 "$COUNT" floor.result || { echo "floor run failed" >&2; exit 1; }

get() { grep -m1 "^$2=" "$1" | cut -d= -f2; }
section() { sed -n "/^\[$2\]/,/^\[/p" "$1"; }
delivery_mean=$(get "$WORK/tool/bench.result" mean_ms)
start_mean=$(section "$WORK/tool/floor.result" start | grep -m1 '^mean_ms=' | cut -d= -f2)
udp_mean=$(section "$WORK/tool/floor.result" udp | grep -m1 '^mean_ms=' | cut -d= -f2)
echo "NetSend.exe (a send to one), $COUNT messages one after another (process start included):"
echo "  per message: mean $delivery_mean ms, median $(get "$WORK/tool/bench.result" median_ms) ms," \
    "min $(get "$WORK/tool/bench.result" min_ms) ms, max $(get "$WORK/tool/bench.result" max_ms) ms"
awk -v m="$delivery_mean" 'BEGIN { printf "  messages per second: %.1f\n", 1000 / m }'
echo "20 copies started at once (a group send): $(get "$WORK/tool/burst.result" total_ms) ms," \
    "$(get "$WORK/tool/burst.result" per_second) messages per second"
echo "Floor: bare process start $start_mean ms + UDP round trip $udp_mean ms"
awk -v m="$delivery_mean" -v s="$start_mean" -v u="$udp_mean" \
    'BEGIN { printf "  = %.2f ms; Netsend.exe costs %.2f ms (%.2fx) more per message\n", s + u, m - s - u, m / (s + u) }'
