#!/bin/bash
# Netsend.exe end to end, on a network of the test's own: three network
# namespaces joined to the sender's by veth pairs, nothing else reachable.
#   sender    Xvfb, one Wine prefix, the test (tests/netsend/delivery_e2e_test.cpp),
#             which starts Netsend.exe and drives Tavrix.exe and makes every check
#   receiver  iptux under Xvfb and dbus-run-session, its chat log on
#             and, for one test, Netrecv.exe holding UDP 2425
#   peer      netsend_peer, a receiver of our own that keeps every datagram
#             and answers in the way each of its addresses is told to: our
#             own modes, and those that take a datagram as IP Messenger for
#             Windows, iptux and the Java ports do
# The test changes the network through two scripts made here: loss.sh (a
# lost acknowledgement from iptux, by nftables in the receiver's namespace)
# and hold-port.sh (a program of ours holding UDP 2425 on the sender's PC,
# as a resident IP Messenger would).
# Everything it starts it ends by pid; the namespaces (and the veth pairs
# with them) and the name files of the sender's namespace are removed on
# the way out. Run as root, after a build (scripts/run-tests.sh builds).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages
build_targets native netsend_peer
build_targets win32 Netsend Netrecv Tavrix netsend_e2e_test

NATIVE="$BUILD/native/bin"
WINBIN="$BUILD/win32/bin"
WORK="$BUILD/netsend-e2e"
ID=$$
NS_S="nss$ID" NS_R="nsr$ID" NS_P="nsp$ID"
SENDER_NS="$NS_S" SENDER_PREFIX="$BUILD/netsend-e2e-wine"
SENDER_R=$(run_subnet 1).1.2 RECEIVER=$(run_subnet 1).1.1 SWITCHED_OFF=$(run_subnet 1).1.77
SENDER_P=$(run_subnet 1).2.254 PEER_ACK=$(run_subnet 1).2.1 PEER_RETRY=$(run_subnet 1).2.2 PEER_DECOY=$(run_subnet 1).2.3
PEER_WIN=$(run_subnet 1).2.4 PEER_IPTUX=$(run_subnet 1).2.5 PEER_KEY=$(run_subnet 1).2.6

cleanup() {
    set +e
    [ -f "$WORK/iptux.pid" ] && kill "$(cat "$WORK/iptux.pid")" 2>/dev/null
    [ -f "$WORK/holder.pid" ] && kill "$(cat "$WORK/holder.pid")" 2>/dev/null
    end_namespaces
    rm -rf "/etc/netns/$NS_S"
    [ -z "${MADE_ETC_NETNS:-}" ] || rmdir /etc/netns 2>/dev/null
}
trap cleanup EXIT

# --- The network -------------------------------------------------------------
make_namespaces "$NS_S" "$NS_R" "$NS_P"
join_namespaces "$NS_S" "vs$ID" "$SENDER_R/24" "$NS_R" "vr$ID" "$RECEIVER/24"
join_namespaces "$NS_S" "ws$ID" "$SENDER_P/24" "$NS_P" "wp$ID" "$PEER_ACK/24"
for address in "$PEER_RETRY" "$PEER_DECOY" "$PEER_WIN" "$PEER_IPTUX" "$PEER_KEY"; do
    ip -n "$NS_P" addr add "$address/24" dev "wp$ID"
done
# The sender's names: one PC known by name; any other name fails at once.
[ -d /etc/netns ] || MADE_ETC_NETNS=1
mkdir -p "/etc/netns/$NS_S"
printf '127.0.0.1 localhost\n%s buh-01\n' "$PEER_ACK" >"/etc/netns/$NS_S/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"/etc/netns/$NS_S/resolv.conf"

rm -rf "$WORK"
mkdir -p "$WORK/peer" "$WORK/iptux-home/.iptux" "$WORK/iptux-home/.config/iptux/log"

DISPLAY_R=$(run_display 30)
start_namespace_display "$NS_R" "$DISPLAY_R" "$WORK/xvfb-$DISPLAY_R.log"
DISPLAY_S=$(free_display $((DISPLAY_R + 1)))
start_namespace_display "$NS_S" "$DISPLAY_S" "$WORK/xvfb-$DISPLAY_S.log"

# --- The receivers -----------------------------------------------------------
ip netns exec "$NS_P" "$NATIVE/netsend_peer" --dir "$WORK/peer" \
    "$PEER_ACK=ack" "$PEER_RETRY=ack-retry" "$PEER_DECOY=decoy" "$PEER_WIN=ipmsg-win" "$PEER_IPTUX=iptux" \
    "$PEER_KEY=command-key" >"$WORK/peer.out" 2>&1 &
PIDS+=($!)
wait_for 100 test -f "$WORK/peer/ready" || { echo "netsend_peer did not start" >&2; exit 1; }

# iptux keeps its chat log only when told to, and only into a folder that is there.
printf '{"record_log": true, "nick_name": "receiver"}\n' >"$WORK/iptux-home/.iptux/config.json"
ip netns exec "$NS_R" env -i PATH="$PATH" HOME="$WORK/iptux-home" DISPLAY=":$DISPLAY_R" NO_AT_BRIDGE=1 \
    dbus-run-session -- bash -c 'echo $$ >"$0"; exec iptux' "$WORK/iptux.pid" >"$WORK/iptux.out" 2>&1 &
PIDS+=($!)
iptux_listens() { [ -n "$(ip netns exec "$NS_R" ss -Hlun 'sport = :2425')" ]; }
wait_for 300 iptux_listens || { echo "iptux did not start:" >&2; cat "$WORK/iptux.out" >&2; exit 1; }

# --- The test's hands on the network ----------------------------------------
# loss.sh drop-first-acknowledgement: of the datagrams iptux sends to the
#   sender's port 2425 from now on, the second is lost: after the answer to
#   the entry, the acknowledgement of the first copy; and the copies that
#   reach iptux are counted (a message of the test is longer than 150 bytes,
#   an entry or an exit shorter).
# loss.sh report FILE: "dropped=<n>" and "copies=<n>" into FILE; loss.sh clear.
LOSS_TABLE=netsend_e2e_loss
cat >"$WORK/loss.sh" <<EOF
#!/bin/bash
set -e
case "\$1" in
    drop-first-acknowledgement)
        ip netns exec $NS_R nft delete table inet $LOSS_TABLE 2>/dev/null || true
        ip netns exec $NS_R nft -f - <<RULES
table inet $LOSS_TABLE {
    chain output { type filter hook output priority 0; policy accept;
        ip daddr $SENDER_R udp sport 2425 udp dport 2425 numgen inc mod 1000000 == 1 counter drop; }
    chain input { type filter hook input priority 0; policy accept;
        ip saddr $SENDER_R udp dport 2425 udp length > 150 counter; }
}
RULES
        ;;
    report)
        ip netns exec $NS_R nft list table inet $LOSS_TABLE | awk '
            /counter packets/ { for (i = 1; i <= NF; i++) if (\$i == "packets") n[++k] = \$(i + 1) }
            END { print "dropped=" n[1] + 0; print "copies=" n[2] + 0 }' >"\$2"
        ;;
    clear) ip netns exec $NS_R nft delete table inet $LOSS_TABLE 2>/dev/null || true ;;
    *) exit 2 ;;
esac
EOF
# hold-port.sh start: netsend_peer (silent, its datagrams in holder/) holds
# UDP 2425 on every address of the sender's PC; hold-port.sh stop ends it.
cat >"$WORK/hold-port.sh" <<EOF
#!/bin/bash
case "\$1" in
    start)
        rm -rf "$WORK/holder"
        mkdir -p "$WORK/holder"
        ip netns exec $NS_S setsid "$NATIVE/netsend_peer" --dir "$WORK/holder" 0.0.0.0=silent \\
            >"$WORK/holder.out" 2>&1 </dev/null &
        echo \$! >"$WORK/holder.pid"
        for _ in \$(seq 1 100); do [ -f "$WORK/holder/ready" ] && exit 0; sleep 0.1; done
        exit 1
        ;;
    stop)
        [ -f "$WORK/holder.pid" ] || exit 0
        pid=\$(cat "$WORK/holder.pid")
        kill "\$pid" 2>/dev/null
        for _ in \$(seq 1 50); do kill -0 "\$pid" 2>/dev/null || break; sleep 0.1; done
        rm -f "$WORK/holder.pid"
        ;;
    *) exit 2 ;;
esac
EOF
chmod +x "$WORK/loss.sh" "$WORK/hold-port.sh"

# --- The sender --------------------------------------------------------------
SENDER_DISPLAY="$DISPLAY_S"
start_sender_wine "$WORK" Tests

# The test makes the tools' folders in the work folder, which holds no
# Netsend.exe of its own: a bare "NetSend.exe" on a command line is then
# found in the current folder, beside the case's Netsend.ini. Where things are
# it learns from the environment (Unix paths).
cp "$WINBIN/netsend_e2e_test.exe" "$WORK/"
export NETSEND_E2E_WORK="$WORK" NETSEND_E2E_PROGRAMS="$WINBIN" NETSEND_E2E_PEER_FOLDER="$WORK/peer" \
    NETSEND_E2E_IPTUX_LOG="$WORK/iptux-home/.config/iptux/log/communicate.log" NETSEND_E2E_IPTUX_PID="$WORK/iptux.pid" \
    NETSEND_E2E_RECEIVER="$RECEIVER" NETSEND_E2E_SWITCHED_OFF="$SWITCHED_OFF" NETSEND_E2E_PEER_ACK="$PEER_ACK" \
    NETSEND_E2E_PEER_RETRY="$PEER_RETRY" NETSEND_E2E_PEER_DECOY="$PEER_DECOY" NETSEND_E2E_SENDER_P="$SENDER_P" \
    NETSEND_E2E_PEER_WIN="$PEER_WIN" NETSEND_E2E_PEER_IPTUX="$PEER_IPTUX" NETSEND_E2E_PEER_KEY="$PEER_KEY" \
    NETSEND_E2E_LOSS="$WORK/loss.sh" NETSEND_E2E_HOLD_PORT="$WORK/hold-port.sh" \
    NETSEND_E2E_HOLDER_FOLDER="$WORK/holder"
# TAVRIX_E2E_RESULTS, if set, gets GoogleTest's XML report of the run.
status=0
sender "$WORK" wine netsend_e2e_test.exe --gtest_output=xml:e2e-results.xml || status=$?
[ -z "${TAVRIX_E2E_RESULTS:-}" ] || cp "$WORK/e2e-results.xml" "$TAVRIX_E2E_RESULTS" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
    echo "End-to-end checks failed; the run's files are in $WORK" >&2
    exit 1
fi
