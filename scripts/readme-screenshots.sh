#!/bin/bash
# Takes the README's screenshots afresh from the real programs, headless, on
# a network of its own (run as root): a sender namespace with Xvfb, a Wine
# prefix and desktop under the Russian locale, and a receivers' namespace
# joined to it by a veth pair, where our own receiver answers for four PCs
# and a fifth address, which nobody holds, is a PC that is switched off.
# On a network of its own the tool owns its port, as on a PC in an office;
# on loopback, beside its receivers, it could not.
#   bash scripts/readme-screenshots.sh [folder]
# writes tavrix-window.png, received-message.png and group-report.png into
# the folder (docs/ unless told).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

OUT="$(mkdir -p "${1:-$ROOT/docs}" && cd "${1:-$ROOT/docs}" && pwd)"

ensure_packages
build_targets native netsend_peer
build_targets win32 readme_screenshots
PROGRAM="$BUILD/win32/bin/readme_screenshots.exe"

ID=$$
NS_S="shs$ID" NS_P="shp$ID"
SENDER_NS="$NS_S" SENDER_PREFIX="$BUILD/wine-screenshots"
PORT=2425
SENDER=$(run_subnet 0).1.254 SWITCHED_OFF=$(run_subnet 0).1.77
ON=($(run_subnet 0).1.2 $(run_subnet 0).1.3 $(run_subnet 0).1.4 $(run_subnet 0).1.5)
WORK="$BUILD/screenshots"
rm -rf "$WORK" && mkdir -p "$WORK/peer"
trap end_namespaces EXIT

make_namespaces "$NS_S" "$NS_P"
join_namespaces "$NS_S" "ss$ID" "$SENDER/24" "$NS_P" "sp$ID" "${ON[0]}/24"
for address in "${ON[@]:1}"; do ip -n "$NS_P" addr add "$address/24" dev "sp$ID"; done

ip netns exec "$NS_P" "$BUILD/native/bin/netsend_peer" --dir "$WORK/peer" "${ON[@]/%/=ack}" >"$WORK/peer.out" 2>&1 &
PIDS+=($!)
wait_for 100 test -f "$WORK/peer/ready" || { echo "netsend_peer did not start:" >&2; cat "$WORK/peer.out" >&2; exit 1; }

SENDER_DISPLAY=$(run_display 40)
start_namespace_display "$NS_S" "$SENDER_DISPLAY" "$WORK/xvfb.log"
# The pointer out of the way, so that no button shows it hovering.
DISPLAY=":$SENDER_DISPLAY" xdotool mousemove 1023 767
start_sender_wine "$WORK" Screenshots

sender "$WORK" wine "$PROGRAM" "$OUT" "$PORT" "$SWITCHED_OFF" "${ON[@]}"
