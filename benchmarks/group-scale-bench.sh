#!/bin/bash
# A group send to hundreds of PCs, some of them switched off, some packets
# lost: what reaches whom, how many boxes, how long, how many copies of
# Netsend.exe at once and how much memory they hold. One table, a row per
# (build of Netsend.exe, launch, list, PCs off, loss), against receivers of
# the benchmark's own.
#
#   bash benchmarks/group-scale-bench.sh [options]          (run as root)
#     --runs LIST        size:off%:loss%,...   (default 200:0:0,200:20:0,500:0:0,500:20:0,500:0:10)
#     --modes LIST       tavrix,loop           (default both)
#     --baseline PATH    a second Netsend.exe measured in the same run
#     --baseline-commit REV   builds that commit's Netsend.exe into the build
#                        folder (git archive, same toolchain) and uses it
#     --receiver MODE    what every live PC runs: iptux (default), ipmsg-win or
#                        command-key (see benchmarks/group_responder.cpp)
#     --bound SECONDS    per run (default 300); a run past it is ended and marked
#
# The network is the benchmark's own: a sender namespace (Xvfb with room for
# 2048 clients, Wine's prefix and wineserver, a virtual desktop) and a
# responder namespace, one veth pair, 10.249.0.0/16 (the run's fourth /16:
# TAVRIX_SUBNET_BASE moves it). One group_responder
# answers for every live PC (10.249.1.1 on, one address each), started
# afresh for each run, so every run meets receivers that have seen nothing of
# the other build; a PC that is off is an address of the subnet nobody holds
# (10.249.100.1 on), so ARP gets no answer. Loss is nftables in the responder
# namespace, both directions.
# Per run: a live PC is reached when its receiver showed it the run's text
# (the responder's "shown" column: for iptux a packet number above the last
# one shown from that sender address, forgotten on every entry packet); a
# duplicate is a live PC shown the run's text twice; an off PC is reported
# when a box names it. Copies alive and the span come from a job around the
# starter; memory is the sum of Pss over the copies' Wine processes, sampled
# every 100 ms from /proc.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

RUNS="200:0:0,200:20:0,500:0:0,500:20:0,500:0:10"
MODES="tavrix,loop"
BASELINE="" BASELINE_COMMIT="" BOUND=300 RECEIVER=iptux
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS="$2"; shift 2 ;;
        --modes) MODES="$2"; shift 2 ;;
        --baseline) BASELINE="$2"; shift 2 ;;
        --baseline-commit) BASELINE_COMMIT="$2"; shift 2 ;;
        --bound) BOUND="$2"; shift 2 ;;
        --receiver) RECEIVER="$2"; shift 2 ;;
        *) sed -n '2,/^$/p' "$0" | sed -n '/^#   bash/,/marked$/p' | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
[[ "$RUNS" =~ ^[0-9]+:[0-9]+:[0-9]+(,[0-9]+:[0-9]+:[0-9]+)*$ ]] || { echo "--runs: size:off%:loss%,..." >&2; exit 2; }
[[ "$MODES" =~ ^(tavrix|loop)(,(tavrix|loop))*$ ]] || { echo "--modes: tavrix,loop" >&2; exit 2; }
[[ "$BOUND" =~ ^[1-9][0-9]*$ ]] || { echo "--bound: seconds" >&2; exit 2; }
[[ "$RECEIVER" =~ ^(iptux|ipmsg-win|command-key)$ ]] || { echo "--receiver: iptux, ipmsg-win or command-key" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "Run as root: the benchmark makes network namespaces." >&2; exit 1; }

ensure_packages
build_targets native group_responder copies_sampler
build_targets win32 Netsend Tavrix group_scale_bench
NATIVE="$BUILD/native/bin"
WINBIN="$BUILD/win32/bin"

if [ -n "$BASELINE_COMMIT" ]; then
    rev=$(git -C "$ROOT" rev-parse --short "$BASELINE_COMMIT^{commit}")
    source_dir="$BUILD/baseline-$rev/src"
    if [ ! -f "$BUILD/baseline-$rev/win32/bin/Netsend.exe" ]; then
        echo "Building Netsend.exe of $rev"
        rm -rf "$source_dir"
        mkdir -p "$source_dir"
        git -C "$ROOT" archive "$rev" | tar -x -C "$source_dir"
        cmake -S "$source_dir" -B "$BUILD/baseline-$rev/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" -DTAVRIX_TESTS=OFF >/dev/null
        ninja -C "$BUILD/baseline-$rev/win32" -j "$JOBS" Netsend >/dev/null
    fi
    BASELINE="$BUILD/baseline-$rev/win32/bin/Netsend.exe"
    BASELINE_NAME="base-$rev"
fi
BUILDS=(current)
declare -A TOOL=([current]="$WINBIN/Netsend.exe")
if [ -n "$BASELINE" ]; then
    [ -f "$BASELINE" ] || { echo "No such baseline: $BASELINE" >&2; exit 1; }
    BASELINE_NAME="${BASELINE_NAME:-baseline}"
    BUILDS+=("$BASELINE_NAME")
    TOOL[$BASELINE_NAME]="$BASELINE"
fi

IFS=, read -r -a RUN_LIST <<<"$RUNS"
IFS=, read -r -a MODE_LIST <<<"$MODES"
MAX_LIVE=0 MAX_OFF=0
for run in "${RUN_LIST[@]}"; do
    IFS=: read -r size off loss <<<"$run"
    [ "$off" -le 100 ] && [ "$loss" -le 100 ] && [ "$size" -ge 1 ] && [ "$size" -le 5000 ] ||
        { echo "--runs: size 1..5000, percentages 0..100: $run" >&2; exit 2; }
    offs=$((size * off / 100))
    [ $((size - offs)) -gt $MAX_LIVE ] && MAX_LIVE=$((size - offs))
    [ $offs -gt $MAX_OFF ] && MAX_OFF=$offs
done
# The i-th address of a pool: 250 a /24, from 10.249.<first>.1 on.
pool_address() {  # first third octet, index
    echo "$(run_subnet 3).$(($1 + $2 / 250)).$(($2 % 250 + 1))"
}

WORK="$BUILD/group-scale"
PREFIX="$BUILD/group-scale-wine"
ID=$$
NS_S="gss$ID" NS_R="gsr$ID"
SENDER_NS="$NS_S" SENDER_PREFIX="$PREFIX"
SENDER=$(run_subnet 3).0.1 RESPONDER_BASE=$(run_subnet 3).0.2
SAMPLER=""
cleanup() {
    [ -z "$SAMPLER" ] || kill "$SAMPLER" 2>/dev/null || true
    end_namespaces
}
trap cleanup EXIT

# --- The network -------------------------------------------------------------
make_namespaces "$NS_S" "$NS_R"
join_namespaces "$NS_S" "gs$ID" "$SENDER/16" "$NS_R" "gr$ID" "$RESPONDER_BASE/16"
rm -rf "$WORK"
mkdir -p "$WORK"
for ((i = 0; i < MAX_LIVE; i++)); do echo "addr add $(pool_address 1 "$i")/32 dev gr$ID"; done >"$WORK/addresses"
ip -n "$NS_R" -batch "$WORK/addresses"
for ((i = 0; i < MAX_LIVE; i++)); do echo "$(pool_address 1 "$i") $RECEIVER"; done >"$WORK/modes"

# Fresh receivers for a run, its log in the run's folder.
RESPONDER=""
start_responder() {  # folder
    if [ -n "$RESPONDER" ]; then
        kill "$RESPONDER" 2>/dev/null || true
        wait_for 50 process_gone "$RESPONDER" || kill -9 "$RESPONDER" 2>/dev/null || true
    fi
    rm -f "$1/responder.ready"
    ip netns exec "$NS_R" "$NATIVE/group_responder" --log "$1/responder.log" --ready "$1/responder.ready" \
        --modes "$WORK/modes" >"$1/responder.out" 2>&1 &
    RESPONDER=$!
    PIDS+=("$RESPONDER")
    wait_for 100 test -f "$1/responder.ready" || { echo "group_responder did not start" >&2; exit 1; }
}
start_responder "$WORK"

# --- The sender --------------------------------------------------------------
display=$(run_display 50)
start_namespace_display "$NS_S" "$display" "$WORK/xvfb.log"
SENDER_DISPLAY="$display"
start_sender_wine "$WORK" GroupScale

windows_path() { local path="${1//\//\\}"; echo "Z:$path"; }
for build in "${BUILDS[@]}"; do
    mkdir -p "$WORK/$build"
    cp "$WINBIN/Tavrix.exe" "$WINBIN/group_scale_bench.exe" "$WORK/$build/"
    cp "${TOOL[$build]}" "$WORK/$build/Netsend.exe"
    printf '[Netsend]\r\nTransports = ipmsg\r\n' >"$WORK/$build/Netsend.ini"
    # The first Wine programs of a session start the desktop and the services.
    printf 'Netsend.exe /%s /разогрев\n' "$(pool_address 1 0)" >"$WORK/$build/warm.commands"
    sender "$WORK/$build" wine group_scale_bench.exe loop "$(windows_path "$WORK/$build")" warm.commands 1 60000 warm.result
done

# --- The runs ----------------------------------------------------------------
LOSS_TABLE=group_scale_loss
set_loss() {  # percent
    ip netns exec "$NS_R" nft delete table inet "$LOSS_TABLE" 2>/dev/null || true
    [ "$1" -gt 0 ] || return 0
    ip netns exec "$NS_R" nft -f - <<EOF
table inet $LOSS_TABLE {
    chain input { type filter hook input priority 0; policy accept; udp dport 2425 numgen random mod 100 < $1 counter drop; }
    chain output { type filter hook output priority 0; policy accept; udp dport 2425 numgen random mod 100 < $1 counter drop; }
}
EOF
}
dropped() {
    { ip netns exec "$NS_R" nft list table inet "$LOSS_TABLE" 2>/dev/null || true; } |
        awk '/counter packets/ { for (i = 1; i <= NF; i++) if ($i == "packets") n += $(i + 1) } END { print n + 0 }'
}

# One run's row (tab-separated) from the list, the run's responder log and
# the watcher's result.
tally() {  # list file, responder log, result file, sampler file, run text
    LC_ALL=C awk -v runtext="$5" '
        BEGIN { FS = "\t" }
        # By name, not by FNR: a file may be empty (no PC live, no sample).
        FILENAME != current { current = FILENAME; for (i = 1; i < ARGC; i++) if (ARGV[i] == FILENAME) file = i }
        file == 1 { kind[$1] = $2; if ($2 == "live") lives++; else offs++; next }
        file == 2 {
            # What the PC showed its user, by the rule of its receiver.
            if ($7 == 1 && $6 == runtext) shown[$2]++
            next
        }
        file == 3 {
            if ($0 ~ /^box=/) {
                boxes++
                text = $4
                rest = text
                while (match(rest, /[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+/)) {
                    named[substr(rest, RSTART, RLENGTH)] = 1
                    rest = substr(rest, RSTART + RLENGTH)
                }
                gsub(/[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+/, "A", text)
                gsub(/\\r\\n|\\n/, " ", text)
                gsub(/\|/, "\\|", text)
                if (!(text in kinds)) order[++kindCount] = text
                kinds[text]++
                titles[$3] = 1
            } else if ($0 ~ /^exit=/) {
                split(substr($0, 6), pair, " ")
                exits = exits (exits == "" ? "" : " ") pair[1] ":" pair[2]
            } else {
                split($0, pair, "=")
                value[pair[1]] = substr($0, length(pair[1]) + 2)
            }
            next
        }
        file == 4 { split($0, pair, "="); sampled[pair[1]] = pair[2] }
        END {
            for (address in kind) {
                if (kind[address] == "live") {
                    if (shown[address] >= 1) reached++; else missed++
                    if (shown[address] >= 2) duplicates++
                } else if (address in named) {
                    reported++
                }
            }
            sample = ""
            for (n = 1; n <= kindCount && n <= 3; n++) {
                best = ""
                for (k in kinds) if (!(k in used) && (best == "" || kinds[k] > kinds[best])) best = k
                used[best] = 1
                cut = best
                if (length(cut) > 150) {
                    cut = substr(cut, 1, 150)
                    sub(/ [^ ]*$/, " …", cut)
                }
                sample = sample (sample == "" ? "" : "<br>") kinds[best] "× «" cut "»"
            }
            for (t in titles) title = title (title == "" ? "" : ", ") t
            if (title != "") sample = "title: " title "<br>" sample
            note = value["overrun"] == 1 ? "OVERRUN: " value["alive_at_end"] " copies ended at the bound" : ""
            if (value["error"] != "") note = note (note == "" ? "" : "; ") value["error"]
            printf "%d of %d\t%d\t%d of %d\t%d\t%d\t%s\t%.1f\t%.1f\t%d\t%.0f\t%s\t%s\t%s\n",
                reached, lives, missed, reported, offs, duplicates, boxes, sample == "" ? "—" : sample,
                value["span_ms"] / 1000, value["launch_span_ms"] / 1000, value["peak_alive"],
                sampled["peak_pss_kb"] / 1024, exits, value["started"], note
        }' "$1" "$2" "$3" "$4"
}

ROWS="$WORK/rows.tsv"
: >"$ROWS"
index=0
for run in "${RUN_LIST[@]}"; do
    IFS=: read -r size off loss <<<"$run"
    set_loss "$loss"
    for mode in "${MODE_LIST[@]}"; do
        for build in "${BUILDS[@]}"; do
            index=$((index + 1))
            folder="$WORK/$build"
            dir="$WORK/runs/$index"
            mkdir -p "$dir"
            text="Проверка связи: замер $build #$index"
            # The PCs that are off spread evenly through the list.
            live=0 offs=0
            : >"$dir/list"
            for ((i = 0; i < size; i++)); do
                if [ $(((i + 1) * off / 100)) -gt $((i * off / 100)) ]; then
                    printf '%s\toff\n' "$(pool_address 100 $offs)"
                    offs=$((offs + 1))
                else
                    printf '%s\tlive\n' "$(pool_address 1 $live)"
                    live=$((live + 1))
                fi
            done >"$dir/list"
            cut -f1 "$dir/list" | sed 's/$/\r/' | head -c -2 >"$folder/List.txt"
            printf '%s' "$text" >"$folder/text.txt"
            cut -f1 "$dir/list" | sed "s|^|Netsend.exe /|; s|\$| /$text|" >"$folder/run.commands"
            rm -f "$folder/run.result"
            ip -n "$NS_S" neigh flush all
            start_responder "$dir"
            dropped_before=$(dropped)
            "$NATIVE/copies_sampler" --prefix "$PREFIX" --program Netsend.exe --every-ms 100 --out "$dir/sampler" &
            SAMPLER=$!
            echo "== $build, $mode, $size PCs, $off% off, $loss% loss"
            began=$(date +%s.%N)
            if [ "$mode" = tavrix ]; then
                input=text.txt
            else
                input=run.commands
            fi
            # The watcher ends its own run at the bound; this bound is for Wine.
            sender "$folder" timeout $((BOUND + 120)) wine group_scale_bench.exe "$mode" "$(windows_path "$folder")" \
                "$input" "$size" $((BOUND * 1000)) run.result || echo "   the watcher failed ($?)"
            took=$(awk -v a="$began" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
            kill "$SAMPLER" 2>/dev/null || true
            wait "$SAMPLER" 2>/dev/null || true
            SAMPLER=""
            cp "$folder/run.result" "$dir/result" 2>/dev/null || echo "error=no result" >"$dir/result"
            row=$(tally "$dir/list" "$dir/responder.log" "$dir/result" "$dir/sampler" "$text")
            [ "$loss" -eq 0 ] || row="$row (dropped $(($(dropped) - dropped_before)) datagrams)"
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$build" "$mode" "$size" "$off%" "$loss%" "$row" "$took" >>"$ROWS"
            IFS=$'\t' read -r -a f <<<"$row"
            echo "   reached ${f[0]}, missed ${f[1]}, off reported ${f[2]}, duplicates ${f[3]}, boxes ${f[4]}," \
                "ended after ${f[6]} s, peak ${f[8]} copies, ${f[9]} MB PSS (the run took $took s)"
        done
    done
done
set_loss 0

TABLE="$BUILD/group-scale-bench.md"
{
    echo "Group send under Wine, $(date -u '+%Y-%m-%d %H:%M UTC'), fresh receivers ($RECEIVER) for every run; Netsend.ini: Transports = ipmsg."
    for build in "${BUILDS[@]}"; do echo "- $build: ${TOOL[$build]} (sha256 $(sha256sum "${TOOL[$build]}" | cut -c1-12))"; done
    echo
    echo "| build | launch | list | off | loss | live PCs reached once | live missed | off PCs reported | duplicates | boxes | box texts (A = an address) | first start to last end, s | first to last start, s | copies alive at once | PSS of the copies, MB | exit codes | copies started | note | run took, s |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    awk 'BEGIN { FS = "\t" } { line = "|"; for (i = 1; i <= NF; i++) line = line " " $i " |"; print line }' "$ROWS"
} >"$TABLE"
echo
cat "$TABLE"
echo
echo "Written to $TABLE; every run's list, watcher result and memory samples are in $WORK/runs."
