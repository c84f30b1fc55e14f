#!/bin/bash
# Netsend.exe end to end, on a network of the test's own: three network
# namespaces joined to the sender's by veth pairs, nothing else reachable.
#   sender    Xvfb, one Wine prefix, Netsend.exe, Tavrix.exe
#   receiver  iptux under Xvfb and dbus-run-session, its chat log on
#   peer      netsend_peer, a receiver of our own that keeps every datagram
#             and answers in the way each of its addresses is told to
# Everything it starts it ends by pid; the namespaces (and the veth pairs
# with them) and the name files of the sender's namespace are removed on
# the way out. Run as root, after a build (scripts/run-tests.sh builds).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
[ -f "$BUILD/native/build.ninja" ] || configure_and_build "$BUILD/native"
ninja -C "$BUILD/native" netsend_peer >/dev/null
[ -f "$BUILD/win32/build.ninja" ] || build_windows
ninja -C "$BUILD/win32" Netsend netsend_probe netsend_tavrix_drive Tavrix >/dev/null

NATIVE="$BUILD/native/bin"
WINBIN="$BUILD/win32/bin"
WORK="$BUILD/netsend-e2e"
PREFIX="$BUILD/netsend-e2e-wine"
ID=$$
NS_S="nss$ID" NS_R="nsr$ID" NS_P="nsp$ID"
SENDER_R=10.247.1.2 RECEIVER=10.247.1.1 SWITCHED_OFF=10.247.1.77
SENDER_P=10.247.2.254 PEER_ACK=10.247.2.1 PEER_RETRY=10.247.2.2 PEER_DECOY=10.247.2.3

PIDS=()
cleanup() {
    set +e
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
    [ -f "$WORK/iptux.pid" ] && kill "$(cat "$WORK/iptux.pid")" 2>/dev/null
    if ip netns list 2>/dev/null | grep -qw "$NS_S"; then
        ip netns exec "$NS_S" env WINEPREFIX="$PREFIX" wineserver -k 2>/dev/null
    fi
    for pid in "${PIDS[@]}"; do
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    for ns in "$NS_S" "$NS_R" "$NS_P"; do ip netns del "$ns" 2>/dev/null; done
    rm -rf "/etc/netns/$NS_S"
    [ -z "${MADE_ETC_NETNS:-}" ] || rmdir /etc/netns 2>/dev/null
}
trap cleanup EXIT

FAILURES=0
check() {  # description, command...
    local description="$1"
    shift
    if "$@"; then
        echo "ok - $description"
    else
        echo "FAIL - $description" >&2
        FAILURES=$((FAILURES + 1))
    fi
}

# --- The network -------------------------------------------------------------
if ! ip netns add "$NS_S" || ! ip netns add "$NS_R" || ! ip netns add "$NS_P"; then
    echo "Network namespaces cannot be created here (this needs root with CAP_SYS_ADMIN and CAP_NET_ADMIN)." >&2
    exit 1
fi
join_namespaces "$NS_S" "vs$ID" "$SENDER_R/24" "$NS_R" "vr$ID" "$RECEIVER/24"
join_namespaces "$NS_S" "ws$ID" "$SENDER_P/24" "$NS_P" "wp$ID" "$PEER_ACK/24"
for address in "$PEER_RETRY" "$PEER_DECOY"; do ip -n "$NS_P" addr add "$address/24" dev "wp$ID"; done
# The sender's names: one PC known by name; any other name fails at once.
[ -d /etc/netns ] || MADE_ETC_NETNS=1
mkdir -p "/etc/netns/$NS_S"
printf '127.0.0.1 localhost\n%s buh-01\n' "$PEER_ACK" >"/etc/netns/$NS_S/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$NS_S/resolv.conf"

rm -rf "$WORK"
mkdir -p "$WORK/peer" "$WORK/iptux-home/.iptux" "$WORK/iptux-home/.config/iptux/log"

DISPLAY_R=$(free_display 120)
start_namespace_display "$NS_R" "$DISPLAY_R" "$WORK/xvfb-$DISPLAY_R.log"
DISPLAY_S=$(free_display $((DISPLAY_R + 1)))
start_namespace_display "$NS_S" "$DISPLAY_S" "$WORK/xvfb-$DISPLAY_S.log"

# --- The receivers -----------------------------------------------------------
ip netns exec "$NS_P" "$NATIVE/netsend_peer" --dir "$WORK/peer" \
    "$PEER_ACK=ack" "$PEER_RETRY=ack-retry" "$PEER_DECOY=decoy" >"$WORK/peer.out" 2>&1 &
PIDS+=($!)
wait_for 100 test -f "$WORK/peer/ready" || { echo "netsend_peer did not start" >&2; exit 1; }

# iptux keeps its chat log only when told to, and only into a folder that is there.
printf '{"record_log": true, "nick_name": "receiver"}\n' >"$WORK/iptux-home/.iptux/config.json"
ip netns exec "$NS_R" env -i PATH="$PATH" HOME="$WORK/iptux-home" DISPLAY=":$DISPLAY_R" NO_AT_BRIDGE=1 \
    dbus-run-session -- bash -c 'echo $$ >"$0"; exec iptux' "$WORK/iptux.pid" >"$WORK/iptux.out" 2>&1 &
PIDS+=($!)
iptux_listens() { [ -n "$(ip netns exec "$NS_R" ss -Hlun 'sport = :2425')" ]; }
wait_for 300 iptux_listens || { echo "iptux did not start:" >&2; cat "$WORK/iptux.out" >&2; exit 1; }
IPTUX_LOG="$WORK/iptux-home/.config/iptux/log/communicate.log"

# --- The sender --------------------------------------------------------------
SENDER_NS="$NS_S" SENDER_PREFIX="$PREFIX" SENDER_DISPLAY="$DISPLAY_S"
start_sender_wine "$WORK" Tests

make_folder() {  # name, Netsend.ini text (empty: none)
    mkdir -p "$WORK/$1"
    cp "$WINBIN/Netsend.exe" "$WINBIN/netsend_probe.exe" "$WORK/$1/"
    [ -z "$2" ] || printf '%s' "$2" >"$WORK/$1/Netsend.ini"
}
make_folder default ""
make_folder quick $'[Netsend]\r\nTransports = ipmsg\r\nSenderName = Тестер\r\nIpmsgTimeoutMs = 2000\r\nIpmsgAttempts = 4\r\n'

# Runs one command line (its exact UTF-16 is the UTF-8 given here) through
# the probe; the result lands in <folder>/<name>.result.
run_tool() {  # folder, name, command line
    printf '%s' "$3" >"$WORK/$1/$2.cmd"
    sender "$WORK/$1" wine netsend_probe.exe run "$2.cmd" "$2.result" 60000
}
value() { grep -m1 "^$2=" "$WORK/$1.result" | cut -d= -f2-; }
equals() { [ "$1" = "$2" ] || { echo "    got '$1', expected '$2'" >&2; return 1; }; }
at_most() { [ "$1" -le "$2" ] || { echo "    $1 is over $2" >&2; return 1; }; }
contains() { case "$1" in *"$2"*) return 0 ;; esac; echo "    '$1' lacks '$2'" >&2; return 1; }
# The peer's log without the entries that announce the sender (BR_ENTRY,
# with or without the UTF-8 option).
peer_messages() { grep -vE " command=(16777217|25165825) " "$WORK/peer/log" || true; }
peer_lines() { peer_messages | grep -c " to=$1 " || true; }

TEXT=$'Привет из Netsend: проверка / "кавычки" \'апостроф\'\r\nвторая строка: 100% & <готово>'
# The box shows CR LF; the probe writes it as \r\n.
TEXT_ESCAPED=${TEXT//$'\r\n'/'\r\n'}

echo "== iptux, with no Netsend.ini (Terminal Services first, which Wine only stubs)"
run_tool default iptux "NetSend.exe /$RECEIVER /$TEXT"
check "the acknowledgement ends the tool with 0" equals "$(value default/iptux exit)" 0
check "no box" equals "$(value default/iptux boxes)" 0
iptux_logged() { [ -f "$IPTUX_LOG" ] && grep -qF "$1" "$IPTUX_LOG"; }
check "iptux logged the first line" wait_for 100 iptux_logged "[STRING]Привет из Netsend: проверка / \"кавычки\" 'апостроф'"
check "iptux logged the second line" iptux_logged "вторая строка: 100% & <готово>"

echo "== Our peer, by name, with Netsend.ini"
run_tool quick byname "Netsend.exe /buh-01 /$TEXT"
check "acknowledged: exit 0, no box" equals "$(value quick/byname exit)/$(value quick/byname boxes)" 0/0
printf '%s' "$TEXT" >"$WORK/expected.text"
FIRST_MESSAGE=$(peer_messages | head -1 | cut -d' ' -f1)
check "the text arrived byte for byte" cmp "$WORK/peer/$FIRST_MESSAGE.text" "$WORK/expected.text"
check "one message from port 2425 with SENDMSG, send-check and UTF-8" \
    equals "$(peer_messages | grep -c " to=$PEER_ACK from=$SENDER_P:2425 packet=[0-9]* command=8388896 ")" 1
check "the sender's name in its field" grep -q "^1:[0-9]*:Тестер:" "$WORK/peer/$FIRST_MESSAGE.bin"
check "announced before it, by name, to that address only" \
    grep -q "^$((FIRST_MESSAGE - 1)) to=$PEER_ACK from=$SENDER_P:2425 packet=[0-9]* command=25165825 " "$WORK/peer/log"

echo "== A receiver that answers only a later copy"
run_tool quick retry "Netsend.exe /$PEER_RETRY /повтор"
check "exit 0 after a retry" equals "$(value quick/retry exit)" 0
check "two copies reached it" equals "$(peer_lines "$PEER_RETRY")" 2
check "the second carries the retry option" \
    grep -q " to=$PEER_RETRY .* command=8405280 " "$WORK/peer/log"

echo "== Answers that must not count (wrong number, wrong port, not RECVMSG, oversize)"
run_tool quick decoy "Netsend.exe /$PEER_DECOY /ложь"
check "no answer: exit 4" equals "$(value quick/decoy exit)" 4
check "every copy was sent" equals "$(peer_lines "$PEER_DECOY")" 4
check "one box naming the recipient" equals "$(value quick/decoy boxes)" 1
check "the box says no acknowledgement" contains "$(value quick/decoy box_text)" "«$PEER_DECOY» не доставлено"
check "within the bound" at_most "$(value quick/decoy ms)" 5000

echo "== An unknown name"
run_tool quick unknown "Netsend.exe /nosuch-pc /текст"
check "exit 3" equals "$(value quick/unknown exit)" 3
check "the box says so" contains "$(value quick/unknown box_text)" "не найден в сети"
check "within the bound" at_most "$(value quick/unknown ms)" 8000

echo "== This PC"
run_tool quick local "Netsend.exe /localhost /$TEXT"
check "exit 0" equals "$(value quick/local exit)" 0
check "shown here, signed" equals "$(value quick/local box_title)" "Сообщение от Тестер"
check "shown word for word" equals "$(value quick/local box_text)" "$TEXT_ESCAPED"

echo "== Tavrix -> Netsend.exe -> receivers"
mkdir -p "$WORK/tavrix"
cp "$WINBIN/Tavrix.exe" "$WINBIN/Netsend.exe" "$WINBIN/netsend_tavrix_drive.exe" "$WORK/tavrix/"
printf '[Netsend]\r\nTransports = ipmsg\r\nSenderName = Tavrix\r\n' >"$WORK/tavrix/Netsend.ini"
printf '%s\r\n%s\r\n%s' "$RECEIVER" "$PEER_ACK" "$PEER_RETRY" >"$WORK/tavrix/List.txt"
drive() {  # mode, recipient, text, tools
    printf '%s' "$3" >"$WORK/tavrix/$1.text"
    sender "$WORK/tavrix" wine netsend_tavrix_drive.exe 'Z:'"${WORK//\//\\}"'\tavrix' "$1" "$2" "$1.text" "$4" "$1.result"
}
drive one "$RECEIVER" "Таврикс: одному" 1
check "one tool started and ended" equals "$(value tavrix/one tools_started)/$(value tavrix/one tools_running)" 1/0
check "no failure box" equals "$(grep -c '^tool_box=' "$WORK/tavrix/one.result")" 0
check "iptux got it" wait_for 100 iptux_logged "[STRING]Таврикс: одному"

PEER_BEFORE=$(wc -l <"$WORK/peer/log")
# iptux twice and a PC that is switched off (nobody owns its address). The
# PC that is off comes first, so that the courier still works when the
# other copies come, however slowly the machine starts them.
printf '%s\r\n%s\r\n%s\r\n%s\r\n%s' "$SWITCHED_OFF" "$RECEIVER" "$PEER_ACK" "$PEER_RETRY" "$RECEIVER" >"$WORK/tavrix/List.txt"
drive group "" "Таврикс: группе" 5
check "five tools started and ended" equals "$(value tavrix/group tools_started)/$(value tavrix/group tools_running)" 5/0
check "one box for the whole group" equals "$(grep -c '^tool_box=' "$WORK/tavrix/group.result")" 1
check "the group's report" equals "$(value tavrix/group tool_box_title)" "Сообщение доставлено не всем"
# (Out of how many: the copies Tavrix started before the courier came up
# may have served themselves, which leaves the report as it is otherwise.)
check "it names the PC that is off, and only that one" \
    contains "$(value tavrix/group tool_box)" "\\r\\n\\r\\nнет ответа (компьютер выключен или недоступен) — 1: $SWITCHED_OFF.\\r\\n\\r\\nПодробно"
check "out of the copies it served" grep -qE "^tool_box=Не доставлено: 1 из [2-5]\." "$WORK/tavrix/group.result"
iptux_count() { [ -f "$IPTUX_LOG" ] && grep -cF "$1" "$IPTUX_LOG" || echo 0; }
iptux_shows() { [ "$(iptux_count "$1")" -ge "$2" ]; }
check "iptux showed both of its messages" wait_for 100 iptux_shows "[STRING]Таврикс: группе" 2
check "and no more" equals "$(iptux_count "[STRING]Таврикс: группе")" 2
group_text_at() { tail -n +$((PEER_BEFORE + 1)) "$WORK/peer/log" | grep -vE " command=(16777217|25165825) " | grep " to=$1 " | head -1 | cut -d' ' -f1; }
check "the peer's first address got it" cmp "$WORK/peer/$(group_text_at "$PEER_ACK").text" <(printf '%s' "Таврикс: группе")
check "the peer's second address got it" cmp "$WORK/peer/$(group_text_at "$PEER_RETRY").text" <(printf '%s' "Таврикс: группе")

echo "== Two sends in a row to iptux, each by a courier of its own"
run_tool quick first "Netsend.exe /$RECEIVER /Первое подряд"
run_tool quick second "Netsend.exe /$RECEIVER /Второе подряд"
check "both acknowledged" equals "$(value quick/first exit)/$(value quick/second exit)" 0/0
check "iptux showed the first" wait_for 100 iptux_logged "[STRING]Первое подряд"
check "iptux showed the second" wait_for 100 iptux_logged "[STRING]Второе подряд"
check "iptux knows the sender by name" grep -qF "Nickname:Тестер " "$IPTUX_LOG"

echo "== iptux stopped"
kill "$(cat "$WORK/iptux.pid")"
check "iptux gone" wait_for 100 bash -c "[ -z \"\$(ip netns exec $NS_R ss -Hlun 'sport = :2425')\" ]"
run_tool quick stopped "Netsend.exe /$RECEIVER /$TEXT"
check "exit 4" equals "$(value quick/stopped exit)" 4
check "one box naming the recipient" contains "$(value quick/stopped box_text)" "Сообщение для «$RECEIVER» не доставлено."
check "it says why" contains "$(value quick/stopped box_text)" "IP Messenger: нет подтверждения за 2000 мс (отправлено копий: 4)"
check "the box came at the bound" at_most "$(value quick/stopped box_ms)" 5000
check "and the tool ended once it was closed" at_most "$(value quick/stopped ms)" 4000

if [ "$FAILURES" -ne 0 ]; then
    echo "$FAILURES end-to-end check(s) failed; the run's files are in $WORK" >&2
    exit 1
fi
echo "All end-to-end checks passed."
