#!/bin/bash
# Builds Tavrix, its delivery tool and the receiver and starts the receiver
# and Tavrix under Wine on this display, in a ready demo working folder
# (build/demo) with the delivery tool, the receiver, a group list (kept once
# you have edited it), the help text and the background picture. A send to
# this PC's address (127.0.0.1, or its IP) shows in the receiver's window;
# the receiver ends with the demo. Wine runs under a Russian locale (code page 1251) and
# in a virtual desktop of its own, so windows have their title bars even on
# a display without a window manager.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: run this from a desktop session (or set DISPLAY)." >&2
    exit 1
fi
ensure_packages
build_windows_programs

tool="$BUILD/win32/bin/Netsend.exe"
[ -f "$tool" ] || { echo "Netsend.exe was not built" >&2; exit 1; }
demo="$BUILD/demo"
prepare_demo_folder "$demo" "$tool"

prepare_russian_locale
prepare_wine_prefix "$BUILD/wine-demo"
set_demo_desktop Tavrix
cd "$demo"
# Given to Wine alone: LOCPATH finds the locale for the programs the shell
# starts, not for the shell itself, which would only warn.
RECEIVER_PID=""
end_receiver() {
    [ -n "$RECEIVER_PID" ] || return 0
    # Asked first, so that it says goodbye to the network like at a logoff.
    env LC_ALL=ru_RU.UTF-8 timeout 10 wine Netrecv.exe /exit >/dev/null 2>&1 || true
    wait_for 50 process_gone "$RECEIVER_PID" || kill "$RECEIVER_PID" 2>/dev/null || true
}
trap end_receiver EXIT
echo "Starting Netrecv and Tavrix in $demo"
env LC_ALL=ru_RU.UTF-8 wine Netrecv.exe >/dev/null 2>&1 &
RECEIVER_PID=$!
env LC_ALL=ru_RU.UTF-8 wine Tavrix.exe
