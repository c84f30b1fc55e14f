#!/bin/bash
# Takes the README's screenshots afresh from the real programs, headless, on
# a network of its own (run as root): a sender namespace with Xvfb, a Wine
# prefix and desktop under the Russian locale, and a receivers' namespace
# joined to it by a veth pair, where our own receiver answers for four PCs
# and a fifth address, which nobody holds, is a PC that is switched off.
# On a network of its own the tool owns its port, as on a PC in an office;
# on loopback, beside its receivers, it could not.
#   bash scripts/readme-screenshots.sh [folder]
# writes tavrix-window.png, received-message.png, group-report.png and
# netrecv-window.png into the folder (docs/ unless told).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

OUT="$(mkdir -p "${1:-$ROOT/docs}" && cd "${1:-$ROOT/docs}" && pwd)"

ensure_packages
build_targets native netsend_peer
build_targets win32 readme_screenshots Netrecv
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

# Netrecv's window on the sending PC, with three messages from a PC of the
# receivers' network after that PC's entry, which names its person.
RECEIVER_DIR="$WORK/netrecv"
RECEIVER_DATA="$SENDER_PREFIX/drive_c/users/$(id -un)/AppData/Local/Netrecv"
mkdir -p "$RECEIVER_DIR" && cp "$BUILD/win32/bin/Netrecv.exe" "$RECEIVER_DIR/"
rm -rf "$RECEIVER_DATA"
sender "$RECEIVER_DIR" wine Netrecv.exe >"$WORK/netrecv.out" 2>&1 &
PIDS+=($!)
wait_for 300 grep -qs "принимает сообщения" "$RECEIVER_DATA/Журнал.txt" ||
    { echo "Netrecv did not start listening" >&2; exit 1; }
send_from_peer() {  # number, command, text (CP1251 on the wire, as Windows senders send)
    printf '1:%s:ivanov:BUH-01:%s:%s' "$1" "$2" "$3" | iconv -f UTF-8 -t CP1251 >"$RECEIVER_DIR/datagram"
    ip netns exec "$NS_P" bash -c 'cat "$1" >"/dev/udp/$2/2425"' _ "$RECEIVER_DIR/datagram" "$SENDER"
}
# Taken in the order sent, one socket's datagrams: the entry first.
send_from_peer 1 1 "Бухгалтерия"
send_from_peer 2 288 $'Сервер 1С перезагрузится в 18:00.\r\nСохраните документы.'
send_from_peer 3 288 "Принтер на втором этаже снова работает."
send_from_peer 4 288 "Завтра с 9:00 до 10:00 не будет интернета."
# The first on screen, the other two waiting behind it.
arrived() {
    [ "$(grep -c $'\tпришло\t' "$RECEIVER_DATA/Журнал.txt")" -ge 3 ] &&
        grep -q $'\tпоказано\t' "$RECEIVER_DATA/Журнал.txt" &&
        DISPLAY=":$SENDER_DISPLAY" xwininfo -root -tree | grep -q '"Служебное сообщение"'
}
wait_for 100 arrived || { echo "Netrecv did not show the three messages" >&2; exit 1; }
window=$(DISPLAY=":$SENDER_DISPLAY" xwininfo -root -tree | awk '/"Служебное сообщение"/ {print $1; exit}')
geometry=$(DISPLAY=":$SENDER_DISPLAY" xwininfo -id "$window" |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width/ {w=$2} /Height/ {h=$2}
         END {print w "x" h "+" x "+" y}')
# Journalled is not yet drawn: the window follows a burst within 100 ms and
# paints its controls after; taken once two captures 300 ms apart agree.
for _ in $(seq 1 50); do
    DISPLAY=":$SENDER_DISPLAY" import -window root "$WORK/netrecv-before.png"
    sleep 0.3
    DISPLAY=":$SENDER_DISPLAY" import -window root "$WORK/netrecv-screen.png"
    [ "$(compare -metric AE "$WORK/netrecv-before.png" "$WORK/netrecv-screen.png" null: 2>&1)" = 0 ] && break
done
convert "$WORK/netrecv-screen.png" -crop "$geometry" +repage "$OUT/netrecv-window.png"
echo "wrote $OUT/netrecv-window.png"
sender "$RECEIVER_DIR" wine Netrecv.exe /exit || true
