#!/bin/bash
# Takes the README's screenshots afresh from the real programs, on a headless
# display and a Wine desktop under the Russian locale:
#   bash scripts/readme-screenshots.sh [folder]
# writes tavrix-window.png, received-message.png and group-report.png into
# the folder (docs/ unless told).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

OUT="$(mkdir -p "${1:-$ROOT/docs}" && cd "${1:-$ROOT/docs}" && pwd)"

ensure_packages
build_targets native netsend_peer
build_targets win32 readme_screenshots
PROGRAM="$BUILD/win32/bin/readme_screenshots.exe"

# The group of the report: four PCs that answer (our own receiver, on
# loopback addresses of their own) and, first, one that is switched off:
# nobody has its address.
PORT=24251
SWITCHED_OFF=127.0.0.77
ON=(127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5)
WORK="$BUILD/screenshots"
rm -rf "$WORK" && mkdir -p "$WORK/peer"

PEER_PID=""
WINE_SESSION_PREFIX="$BUILD/wine-screenshots"
end_session() {
    end_wine_session
    if [ -n "$PEER_PID" ]; then kill "$PEER_PID" 2>/dev/null || true; fi
}
trap end_session EXIT
"$BUILD/native/bin/netsend_peer" --dir "$WORK/peer" "${ON[@]/%/:$PORT=ack}" >"$WORK/peer.out" 2>&1 &
PEER_PID=$!
wait_for 100 test -f "$WORK/peer/ready" || { echo "netsend_peer did not start:" >&2; cat "$WORK/peer.out" >&2; exit 1; }

start_headless_display "$BUILD/xvfb-screenshots.log"
# The pointer out of the way, so that no button shows it hovering.
xdotool mousemove 1023 767
prepare_russian_locale
start_wine_desktop "$WINE_SESSION_PREFIX" Screenshots

LC_ALL=ru_RU.UTF-8 wine "$PROGRAM" "$OUT" "$PORT" "$SWITCHED_OFF" "${ON[@]}"
