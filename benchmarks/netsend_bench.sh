#!/bin/bash
# Delivery speed of Netsend.exe under Wine to a local receiver (netsend_peer
# in a network namespace of its own, one veth pair away), each message a new
# Netsend.exe process as Tavrix starts it, against the floor: one bare start
# of a program that does nothing plus one UDP round trip to the same receiver.
#   bash benchmarks/netsend_bench.sh [messages]      (default 40; run as root)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

COUNT="${1:-40}"
ensure_packages
[ -f "$BUILD/native/build.ninja" ] || configure_and_build "$BUILD/native"
ninja -C "$BUILD/native" netsend_peer >/dev/null
[ -f "$BUILD/win32/build.ninja" ] || build_windows
ninja -C "$BUILD/win32" Netsend netsend_probe >/dev/null

WORK="$BUILD/netsend-bench"
PREFIX="$BUILD/netsend-bench-wine"
ID=$$
NS_S="nbs$ID" NS_P="nbp$ID"
SENDER=10.248.0.1 PEER=10.248.0.2
PIDS=()
cleanup() {
    set +e
    ip netns list 2>/dev/null | grep -qw "$NS_S" && ip netns exec "$NS_S" env WINEPREFIX="$PREFIX" wineserver -k 2>/dev/null
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    for ns in "$NS_S" "$NS_P"; do ip netns del "$ns" 2>/dev/null; done
}
trap cleanup EXIT

ip netns add "$NS_S" && ip netns add "$NS_P" || { echo "Network namespaces cannot be created here" >&2; exit 1; }
join_namespaces "$NS_S" "bs$ID" "$SENDER/24" "$NS_P" "bp$ID" "$PEER/24"

rm -rf "$WORK"
mkdir -p "$WORK/peer" "$WORK/tool"
ip netns exec "$NS_P" "$BUILD/native/bin/netsend_peer" --dir "$WORK/peer" "$PEER=ack" >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do [ -f "$WORK/peer/ready" ] && break; sleep 0.1; done
[ -f "$WORK/peer/ready" ] || { echo "netsend_peer did not start" >&2; exit 1; }

display=130
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
ip netns exec "$NS_S" Xvfb ":$display" -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

sender() {
    (cd "$WORK/tool" && ip netns exec "$NS_S" env WINEPREFIX="$PREFIX" WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":$display" "$@")
}
WINEPREFIX="$PREFIX" wineserver -k 2>/dev/null || true
if [ ! -f "$PREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $PREFIX"
    mkdir -p "$PREFIX"
    sender wineboot -i >/dev/null 2>&1 || true
    sender wineserver -w || true
fi
# One wineserver for the run, as on a PC where Windows is already up.
sender wineserver -p

cp "$BUILD/win32/bin/Netsend.exe" "$BUILD/win32/bin/netsend_probe.exe" "$WORK/tool/"
printf '[Netsend]\r\nTransports = ipmsg\r\nSenderName = bench\r\n' >"$WORK/tool/Netsend.ini"
printf 'Netsend.exe /%s /Тестовое сообщение для замера' "$PEER" >"$WORK/tool/message.cmd"

sender wine netsend_probe.exe noop  # warms the prefix up
sender wine netsend_probe.exe bench message.cmd "$COUNT" bench.result || { echo "deliveries failed" >&2; exit 1; }
sender wine netsend_probe.exe burst message.cmd 20 burst.result || { echo "burst deliveries failed" >&2; exit 1; }
sender wine netsend_probe.exe floor "$PEER" 2425 "$COUNT" floor.result || { echo "floor run failed" >&2; exit 1; }

get() { grep -m1 "^$2=" "$1" | cut -d= -f2; }
section() { sed -n "/^\[$2\]/,/^\[/p" "$1"; }
delivery_mean=$(get "$WORK/tool/bench.result" mean_ms)
start_mean=$(section "$WORK/tool/floor.result" start | grep -m1 '^mean_ms=' | cut -d= -f2)
udp_mean=$(section "$WORK/tool/floor.result" udp | grep -m1 '^mean_ms=' | cut -d= -f2)
echo "Netsend.exe, $COUNT messages one after another (process start included):"
echo "  per message: mean $delivery_mean ms, median $(get "$WORK/tool/bench.result" median_ms) ms," \
    "min $(get "$WORK/tool/bench.result" min_ms) ms, max $(get "$WORK/tool/bench.result" max_ms) ms"
awk -v m="$delivery_mean" 'BEGIN { printf "  messages per second: %.1f\n", 1000 / m }'
echo "20 copies started at once (a group send): $(get "$WORK/tool/burst.result" total_ms) ms," \
    "$(get "$WORK/tool/burst.result" per_second) messages per second"
echo "Floor: bare process start $start_mean ms + UDP round trip $udp_mean ms"
awk -v m="$delivery_mean" -v s="$start_mean" -v u="$udp_mean" \
    'BEGIN { printf "  = %.2f ms; Netsend.exe costs %.2f ms (%.2fx) more per message\n", s + u, m - s - u, m / (s + u) }'
