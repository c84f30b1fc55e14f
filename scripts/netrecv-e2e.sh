#!/bin/bash
# Netrecv.exe end to end, on an office of the test's own: the sender's
# namespace holds a bridge, and each PC is a namespace of its own joined to
# it by a veth pair, with Netrecv.exe running under a Wine prefix, a
# wineserver and an Xvfb of its own (Wine makes its sockets in the
# wineserver, so a namespace needs its own). Every datagram to or from a
# PC's UDP 2425 on the office's network is lost one time in ten (nftables in
# the PC's namespace).
# Two addresses of the office's subnet nobody holds: PCs that are off. The
# real iptux, in a namespace of its own joined to the first PC alone (so that
# PC is the one it lists), sends that PC a message as a person does, through
# its window.
#   sender    Xvfb, one Wine prefix, the test (tests/netrecv/netrecv_e2e_test.cpp),
#             which drives Tavrix.exe and Netsend.exe and reads each PC's journal
# A terminal server too: one namespace, a Wine prefix (a wineserver, a user
# profile, a display) per session, three sessions with Netrecv.exe from the
# start and a fourth the test starts. Several wineservers in one namespace
# share its port space and loopback as the sessions of one host do, while
# their window stations, Local\ objects and profiles stay apart. Its link
# loses nothing, so that the test counts the acknowledgements of each copy.
# The test drives its sessions through $WORK/rds-control.sh, Netsend.exe in
# them too, to a PC of its own whose receiver answers to port 2425 of the
# sender as iptux does (netsend_peer, a namespace joined to the bridge).
#   peer      netsend_peer, every datagram it took in $WORK/peer
# Every PC pins the sender's Netsend key as "Служба ИТ" (its fingerprint
# read before they start, as an administrator pins it by policy); one more
# PC, strict, pins only another key and shows only signed messages
# (OnlyTrusted); and a forger's namespace sends, through $WORK/forge.sh,
# what it likes under the sender's names.
# Everything it starts it ends by pid; the namespaces go on the way out.
# Run as root, after a build (scripts/run-tests.sh builds).
#   bash scripts/netrecv-e2e.sh [live PCs]      (default 18, plus the 2 that are off)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

LIVE="${1:-18}"
[[ "$LIVE" =~ ^[1-9][0-9]?$ ]] || { echo "usage: $0 [live PCs, 1-99]" >&2; exit 2; }
ensure_packages
build_targets win32 Netsend Netrecv Tavrix netrecv_e2e_test relay_asker key_fingerprint netrecv_reader
build_targets native netsend_peer

WINBIN="$BUILD/win32/bin"
WORK="$BUILD/netrecv-e2e"
ID=$$
NS_S="nes$ID"
SENDER_NS="$NS_S" SENDER_PREFIX="$BUILD/netrecv-e2e-wine"
SUBNET="$(run_subnet 3).0" SENDER="$(run_subnet 3).0.254"
OFF="$SUBNET.91,$SUBNET.92"
PC_PRISTINE="$BUILD/netrecv-e2e-pc.pristine"
PC_NAMESPACES=()
trap 'end_pcs; end_namespaces' EXIT

end_pcs() {
    set +e
    local i
    for i in "${!PC_NAMESPACES[@]}"; do
        ip netns exec "${PC_NAMESPACES[$i]}" env WINEPREFIX="$WORK/pc$i/prefix" wineserver -k 2>/dev/null
    done
    for i in 1 2 3 4; do
        [ -d "$WORK/rds$i/prefix" ] && ip netns exec "$NS_R" env WINEPREFIX="$WORK/rds$i/prefix" wineserver -k 2>/dev/null
    done
}

rm -rf "$WORK"
mkdir -p "$WORK"
make_namespaces "$NS_S"
ip -n "$NS_S" link set lo up
ip -n "$NS_S" link add "br$ID" type bridge
ip -n "$NS_S" addr add "$SENDER/24" dev "br$ID"
ip -n "$NS_S" link set "br$ID" up
# A namespace joined to the office's bridge by a link of two ends.
on_the_bridge() {  # namespace, its end, the bridge's end, its address
    ip link add "$2" netns "$1" type veth peer name "$3" netns "$NS_S"
    ip -n "$1" addr add "$4/24" dev "$2"
    ip -n "$1" link set lo up
    ip -n "$1" link set "$2" up
    ip -n "$NS_S" link set "$3" master "br$ID"
    ip -n "$NS_S" link set "$3" up
}

# iptux first, so that the first PC's entry finds it listening.
NS_I="nei$ID" IPTUX_HOME="$WORK/iptux-home"
make_namespaces "$NS_I"
mkdir -p "$IPTUX_HOME/.iptux" "$IPTUX_HOME/.config/iptux/log"
printf '{"record_log": true, "nick_name": "iptux"}\n' >"$IPTUX_HOME/.iptux/config.json"
DISPLAY_I=$(run_display 58)
start_namespace_display "$NS_I" "$DISPLAY_I" "$WORK/xvfb-$DISPLAY_I.log"
ip netns exec "$NS_I" env -i PATH="$PATH" HOME="$IPTUX_HOME" DISPLAY=":$DISPLAY_I" NO_AT_BRIDGE=1 \
    dbus-run-session -- iptux >"$WORK/iptux.out" 2>&1 &
PIDS+=($!)
iptux_listens() { [ -n "$(ip netns exec "$NS_I" ss -Hlun 'sport = :2425')" ]; }
wait_for 300 iptux_listens || { echo "iptux did not start:" >&2; cat "$WORK/iptux.out" >&2; exit 1; }

# The sender's Wine first: its Netsend key, made there now, is the one the PCs pin.
SENDER_DISPLAY=$(run_display 59)
start_namespace_display "$NS_S" "$SENDER_DISPLAY" "$WORK/xvfb-$SENDER_DISPLAY.log"
start_sender_wine "$WORK" Tests
cp "$WINBIN/key_fingerprint.exe" "$WORK/"
FINGERPRINT="$(sender "$WORK" wine key_fingerprint.exe | tr -d '\r')"
[[ "$FINGERPRINT" =~ ^[0-9A-F\ ]{39}$ ]] || { echo "no fingerprint of the sender's key: $FINGERPRINT" >&2; exit 1; }
PINNED="TrustedSenders = $FINGERPRINT (Служба ИТ)"

# One prefix made as Wine first makes it, copied for each PC: its files
# linked, its registry (which Wine rewrites) copied.
(prepare_wine_prefix "$PC_PRISTINE")
prepare_russian_locale
start_pc() {  # number, address, Netrecv.ini's lines after [Netrecv]
    local i="$1" address="$2" ns="nep${ID}x$1"
    make_namespaces "$ns"
    PC_NAMESPACES[$i]="$ns"
    on_the_bridge "$ns" "pa${ID}x$i" "pb${ID}x$i" "$address"
    if [ "$i" = 1 ]; then
        ip link add "ia$ID" netns "$NS_I" type veth peer name "ib$ID" netns "$ns"
        ip -n "$NS_I" addr add $(run_subnet 6).0.1/24 dev "ia$ID"
        ip -n "$ns" addr add $(run_subnet 6).0.2/24 dev "ib$ID"
        ip -n "$NS_I" link set lo up
        ip -n "$NS_I" link set "ia$ID" up
        ip -n "$ns" link set "ib$ID" up
    fi
    ip netns exec "$ns" nft -f - <<RULES
table inet netrecv_e2e_loss {
    chain input { type filter hook input priority 0; policy accept;
        iifname "pa${ID}x$i" udp dport 2425 numgen random mod 10 == 0 drop; }
    chain output { type filter hook output priority 0; policy accept;
        oifname "pa${ID}x$i" udp sport 2425 numgen random mod 10 == 0 drop; }
}
RULES
    pc="$WORK/pc$i"
    mkdir -p "$pc/app"
    cp -al "$PC_PRISTINE" "$pc/prefix"
    for reg in "$pc"/prefix/*.reg; do cp --remove-destination "$PC_PRISTINE/$(basename "$reg")" "$reg"; done
    cp "$WINBIN/Netrecv.exe" "$WINBIN/netrecv_reader.exe" "$pc/app/"
    printf '[Netrecv]\r\n%s' "$3" >"$pc/app/Netrecv.ini"
    display=$(run_display $((60 + i)))
    echo "$display" >"$pc/display"
    echo "$ns" >"$pc/namespace"
    start_namespace_display "$ns" "$display" "$WORK/xvfb-$display.log"
    (cd "$pc/app" && ip netns exec "$ns" env WINEPREFIX="$pc/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
        DISPLAY=":$display" LC_ALL=ru_RU.UTF-8 LOCPATH="$LOCPATH" wine Netrecv.exe >"$pc/netrecv.out" 2>&1) &
    PIDS+=($!)
    JOURNAL="$pc/prefix/drive_c/users/$(id -un)/AppData/Local/Netrecv/Журнал.txt"
}
live_addresses="" journals=""
for i in $(seq 1 "$LIVE"); do
    address="$SUBNET.$((10 + i))"
    start_pc "$i" "$address" "$(printf 'Nickname = ПК %s\r\nSound = нет\r\n%s\r\n' "$i" "$PINNED")"
    live_addresses+="${live_addresses:+,}$address"
    journals+="${journals:+,}$JOURNAL"
done
STRICT="$SUBNET.85"
start_pc $((LIVE + 1)) "$STRICT" \
    $'Nickname = Касса\r\nSound = нет\r\nTrustedSenders = 0C3E 9D11 5A7F 22B4 E0F1 A2B3 C4D5 E6F7 (Другой ключ)\r\nOnlyTrusted = да\r\n'
STRICT_JOURNAL="$JOURNAL"

pcs_listen() {
    local journal
    for journal in ${journals//,/ } "$STRICT_JOURNAL"; do grep -qs "на порту UDP 2425" "$journal" || return 1; done
}
wait_for 1800 pcs_listen || { echo "not every PC's Netrecv started" >&2; exit 1; }

# The forger: a namespace on the office's network that sends a datagram file.
NS_F="nef$ID"
make_namespaces "$NS_F"
on_the_bridge "$NS_F" "fa$ID" "fb$ID" "$SUBNET.86"
cat >"$WORK/forge.sh" <<FORGE
#!/bin/bash
# forge.sh <datagram file> <address>: three copies from the forger's namespace.
for _ in 1 2 3; do ip netns exec "$NS_F" bash -c 'cat "\$1" >"/dev/udp/\$2/2425"' _ "\$1" "\$2"; done
FORGE

# --- The terminal server -----------------------------------------------------
NS_R="ner$ID" RDS="$SUBNET.80"
make_namespaces "$NS_R"
on_the_bridge "$NS_R" "ra$ID" "rb$ID" "$RDS"
rds_journals=""
for k in 1 2 3 4; do
    session="$WORK/rds$k"
    mkdir -p "$session/app"
    cp -al "$PC_PRISTINE" "$session/prefix"
    for reg in "$session"/prefix/*.reg; do cp --remove-destination "$PC_PRISTINE/$(basename "$reg")" "$reg"; done
    cp "$WINBIN/Netrecv.exe" "$WINBIN/Netsend.exe" "$WINBIN/netrecv_reader.exe" "$session/app/"
    printf '[Netrecv]\r\nNickname = RDS %s\r\nSound = нет\r\n' "$k" >"$session/app/Netrecv.ini"
    printf '[Netsend]\r\nTransports = ipmsg\r\nSenderName = RDS %s\r\n' "$k" >"$session/app/Netsend.ini"
    # A program that asks for the relay, under the name the receiver trusts.
    mkdir -p "$session/asker"
    cp "$WINBIN/relay_asker.exe" "$session/asker/Netsend.exe"
    display=$(run_display $((30 + k)))
    start_namespace_display "$NS_R" "$display" "$WORK/xvfb-$display.log"
    echo "$display" >"$session/display"
    rds_journals+="${rds_journals:+,}$session/prefix/drive_c/users/$(id -un)/AppData/Local/Netrecv/Журнал.txt"
done
# start K: session K's Netrecv. exit-holder, crash-holder: the holder's
# session ends through /exit, or its process is killed; the milliseconds
# until another session's Netrecv holds the port go to rds-takeover.txt.
# alive: how many sessions' Netrecv run, into rds-alive.txt. sessions: the
# holder's session and one that joined it, into rds-sessions.txt.
# netsend K TO TEXT: Netsend.exe /TO /TEXT in session K; its exit code (or
# "box" for a box that says it failed, closed then) and the milliseconds
# from its start until either, into rds-netsend.txt. ask-relay K L: the
# asker as Netsend.exe in session K asks session L's Netrecv at its
# loopback socket; how many were granted into rds-asked.txt. peer-shown
# TEXT: how many messages with TEXT the peer showed, into rds-peer.txt.
# read K: the person in session K presses «Прочитано» (in the background).
cat >"$WORK/rds-control.sh" <<CONTROL
#!/bin/bash
set -uo pipefail
wine_in() {  # session, command... (in the session's folder \${FOLDER:-app})
    local session="$WORK/rds\$1"
    shift
    cd "\$session/\${FOLDER:-app}" && ip netns exec "$NS_R" env WINEPREFIX="\$session/prefix" WINEDEBUG=-all \\
        WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":\$(cat "\$session/display")" LC_ALL=ru_RU.UTF-8 LOCPATH="$LOCPATH" "\$@"
}
holder_pid() { ip netns exec "$NS_R" ss -Hlunp 'sport = :2425' | grep -o 'Netrecv.exe",pid=[0-9]*' | grep -o '[0-9]*\$'; }
session_of() { tr '\\0' '\\n' <"/proc/\$1/environ" | sed -n 's|^WINEPREFIX=$WORK/rds\\([0-9]\\)/prefix\$|\\1|p'; }
took_over() {  # the old holder's pid: the time from its end
    local pid start
    for _ in \$(seq 1 1000); do kill -0 "\$1" 2>/dev/null || break; sleep 0.01; done
    start=\$(date +%s%N)
    for _ in \$(seq 1 500); do
        pid=\$(holder_pid || true)
        if [ -n "\$pid" ] && [ "\$pid" != "\$1" ]; then
            echo \$(( (\$(date +%s%N) - start) / 1000000 )) >"$WORK/rds-takeover.txt"
            return 0
        fi
        sleep 0.01
    done
    echo none >"$WORK/rds-takeover.txt"
}
receiver_pids() { ip netns exec "$NS_R" ss -Hlunp | grep -o 'Netrecv.exe",pid=[0-9]*' | grep -o '[0-9]*\$' | sort -u; }
link_port() {  # session: its Netrecv's loopback socket
    local pid
    for pid in \$(receiver_pids); do
        [ "\$(session_of "\$pid")" = "\$1" ] || continue
        ip netns exec "$NS_R" ss -Hlunp 'src 127.0.0.1' | grep "pid=\$pid," | awk '{print \$4}' | sed 's/.*://' | head -1
    done
}
failure_box() {  # session: a box of Netsend's saying the message was not delivered
    local window
    for window in \$(DISPLAY=":\$(cat "$WORK/rds\$1/display")" xdotool search --onlyvisible --class . 2>/dev/null); do
        [ "\$(DISPLAY=":\$(cat "$WORK/rds\$1/display")" xdotool getwindowname "\$window")" = "Сообщение не доставлено" ] &&
            { echo "\$window"; return 0; }
    done
    return 1
}
netsend_verdict() {  # session, recipient, text
    local folder="$WORK/rds\$1" start window verdict=none ms=0
    rm -f "\$folder/netsend.rc"
    start=\$(date +%s%N)
    (wine_in "\$1" wine Netsend.exe "/\$2" "/\$3" </dev/null >"\$folder/netsend.out" 2>&1; echo \$? >"\$folder/netsend.rc") &
    for _ in \$(seq 1 300); do
        if [ -s "\$folder/netsend.rc" ]; then verdict=\$(cat "\$folder/netsend.rc"); break; fi
        if window=\$(failure_box "\$1"); then
            verdict=box
            ms=\$(( (\$(date +%s%N) - start) / 1000000 ))
            DISPLAY=":\$(cat "\$folder/display")" xdotool windowfocus --sync "\$window" key Return
            break
        fi
        sleep 0.1
    done
    [ "\$verdict" = box ] || ms=\$(( (\$(date +%s%N) - start) / 1000000 ))
    echo "\$verdict \$ms" >"$WORK/rds-netsend.txt"
    for _ in \$(seq 1 100); do [ -s "\$folder/netsend.rc" ] && break; sleep 0.1; done
}
peer_shown() {  # text
    local shown=0 n
    for n in \$(awk '/ shown=1\$/ {print \$1}' "$WORK/peer/log"); do
        grep -qF "\$1" "$WORK/peer/\$n.text" && shown=\$((shown + 1))
    done
    echo "\$shown" >"$WORK/rds-peer.txt"
}
case "\$1" in
    start) (wine_in "\$2" setsid wine Netrecv.exe </dev/null >"$WORK/rds\$2/netrecv.out" 2>&1 &) ;;
    exit-holder)
        old=\$(holder_pid)
        (wine_in "\$(session_of "\$old")" wine Netrecv.exe /exit &)
        took_over "\$old" ;;
    crash-holder)
        old=\$(holder_pid)
        kill -9 "\$old"
        took_over "\$old" ;;
    alive) ip netns exec "$NS_R" ss -Hlunp | grep -o 'Netrecv.exe",pid=[0-9]*' | sort -u | wc -l >"$WORK/rds-alive.txt" ;;
    sessions)
        holder=\$(session_of "\$(holder_pid)")
        joined=""
        for pid in \$(receiver_pids); do
            k=\$(session_of "\$pid")
            [ "\$k" != "\$holder" ] && { joined=\$k; break; }
        done
        echo "\$holder \$joined" >"$WORK/rds-sessions.txt" ;;
    netsend) netsend_verdict "\$2" "\$3" "\$4" ;;
    ask-relay)
        (FOLDER=asker wine_in "\$2" wine Netsend.exe "\$(link_port "\$3")" 1 2425 </dev/null >/dev/null 2>&1
         echo \$? >"$WORK/rds-asked.txt") ;;
    peer-shown) peer_shown "\$2" ;;
    read) (wine_in "\$2" wine netrecv_reader.exe) </dev/null >/dev/null 2>&1 & ;;
esac
CONTROL
# read I SECONDS: the person at live PC I presses «Прочитано» that many
# seconds from now (the test's choice of when a person reads), in the
# background; what the press tool ended with goes to pc-read-I.txt.
cat >"$WORK/pc-control.sh" <<CONTROL
#!/bin/bash
set -uo pipefail
pc="$WORK/pc\$2"
(sleep "\$3"; cd "\$pc/app" && ip netns exec "\$(cat "\$pc/namespace")" env WINEPREFIX="\$pc/prefix" WINEDEBUG=-all \\
    WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=":\$(cat "\$pc/display")" LC_ALL=ru_RU.UTF-8 LOCPATH="$LOCPATH" \\
    wine netrecv_reader.exe; echo \$? >"$WORK/pc-read-\$2.txt") </dev/null >/dev/null 2>&1 &
CONTROL
session_says() { grep -qs "$2" "$(echo "$rds_journals" | cut -d, -f"$1")"; }
bash "$WORK/rds-control.sh" start 1
wait_for 600 session_says 1 "на порту UDP 2425" || { echo "the terminal server's first session did not start" >&2; exit 1; }
for k in 2 3; do
    bash "$WORK/rds-control.sh" start $k
    wait_for 600 session_says $k "держит Netrecv другого сеанса" || { echo "session $k did not join the first" >&2; exit 1; }
done

# --- A PC whose receiver answers to port 2425 of the sender, as iptux does ----
NS_T="net$ID" PEER="$SUBNET.70"
make_namespaces "$NS_T"
on_the_bridge "$NS_T" "ta$ID" "tb$ID" "$PEER"
mkdir -p "$WORK/peer"
ip netns exec "$NS_T" "$BUILD/native/bin/netsend_peer" --dir "$WORK/peer" "$PEER=iptux" >"$WORK/peer.out" 2>&1 &
PIDS+=($!)
wait_for 100 test -f "$WORK/peer/ready" || { echo "netsend_peer did not start:" >&2; cat "$WORK/peer.out" >&2; exit 1; }

cp "$WINBIN/netrecv_e2e_test.exe" "$WORK/"
export NETRECV_E2E_WORK="$WORK" NETRECV_E2E_PROGRAMS="$WINBIN" NETRECV_E2E_LIVE="$live_addresses" \
    NETRECV_E2E_OFF="$OFF" NETRECV_E2E_JOURNALS="$journals" \
    NETRECV_E2E_RDS="$RDS" NETRECV_E2E_RDS_JOURNALS="$rds_journals" NETRECV_E2E_RDS_CONTROL="$WORK/rds-control.sh" \
    NETRECV_E2E_PEER="$PEER" NETRECV_E2E_STRICT="$STRICT" NETRECV_E2E_STRICT_JOURNAL="$STRICT_JOURNAL" NETRECV_E2E_FORGE="$WORK/forge.sh" \
    NETRECV_E2E_PC_CONTROL="$WORK/pc-control.sh"
# Its cases and the checks of iptux below are the run's checks: the last
# line counts them, "N passed, M failed" (a run that stopped before it
# printed one has failed).
CHECKS_PASSED=0 CHECKS_FAILED=0
sender "$WORK" wine netrecv_e2e_test.exe --gtest_output=xml:netrecv-e2e-results.xml || CHECKS_FAILED=1
if counts="$(gtest_report_counts "$WORK/netrecv-e2e-results.xml")"; then
    read -r passed failed <<<"$counts"
    # A program that failed past its report still failed once.
    [ "$CHECKS_FAILED" -eq 1 ] && [ "$failed" -gt 0 ] && CHECKS_FAILED=0
    CHECKS_PASSED=$passed CHECKS_FAILED=$((CHECKS_FAILED + failed))
fi
[ "$CHECKS_FAILED" -eq 0 ] || echo "End-to-end checks failed; the run's files are in $WORK" >&2
check() {  # what failed, command...
    local what="$1"
    shift
    if "$@"; then CHECKS_PASSED=$((CHECKS_PASSED + 1)); else CHECKS_FAILED=$((CHECKS_FAILED + 1)); echo "$what" >&2; fi
}
# What each session of the terminal server shows, to be looked at.
for k in 1 2 3 4; do DISPLAY=":$(cat "$WORK/rds$k/display")" import -window root "$WORK/rds$k.png" || true; done

# --- iptux sends to the first PC, through its window --------------------------
# Its main window lies at the top left of its display (no window manager);
# the first PC is one of the first two rows of its list (iptux may list
# itself first), and a double click on it opens the chat window named after
# its address, whose input field and "Send" button lie where its layout puts
# them.
echo "== iptux sends to Netrecv"
export DISPLAY=":$DISPLAY_I"
first_journal="${journals%%,*}"
text="iptux to Netrecv $ID"
# Found by class and then by name: a search by name misses a window whose
# title is not ASCII.
chat_window() {
    local window
    for window in $(xdotool search --onlyvisible --class . 2>/dev/null); do
        [[ "$(xdotool getwindowname "$window")" == *"IP:$(run_subnet 6).0.2" ]] && { echo "$window"; return 0; }
    done
    return 1
}
chat_open() { chat_window >/dev/null; }
try_open() {
    local row
    for row in 117 157; do
        xdotool mousemove 77 "$row" click --repeat 2 --delay 100 1
        wait_for 10 chat_open && return 0
    done
    return 1
}
for _ in $(seq 1 30); do try_open && break; done
chat=$(chat_window || true)
if [ -n "$chat" ]; then
    eval "$(xdotool getwindowgeometry --shell "$chat")"
    xdotool mousemove $((X + 182)) $((Y + 316)) click 1
    xdotool type --delay 20 "$text"
    xdotool mousemove $((X + 329)) $((Y + 401)) click 1
else
    import -window root "$WORK/iptux.png"
fi
# Shown, and not confirmed: iptux signs nothing.
arrived() { grep -a -P "\tпришло\t.*\tподтверждение: да\tпоказ: да\tподпись: нет\tтекст: $text\r?\$" "$first_journal" >/dev/null; }
journalled_once() { [ "$(grep -a -c -P "\tпришло\t.*текст: $text\r?\$" "$first_journal")" = 1 ]; }
check "iptux did not open a chat with the first PC (its screen: $WORK/iptux.png)" test -n "$chat"
check "the first PC did not take iptux's message" wait_for 100 arrived
check "iptux's message was not journalled once" journalled_once
check "iptux did not know the first PC by its name" \
    grep -q "Send-To: Nickname:ПК 1 " "$IPTUX_HOME/.config/iptux/log/communicate.log"
echo "$CHECKS_PASSED passed, $CHECKS_FAILED failed"
[ "$CHECKS_FAILED" -eq 0 ]
