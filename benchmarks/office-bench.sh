#!/bin/bash
# A group send from Tavrix to a Windows office of 200 PCs (or thousands), each receiving as
# it really would: who got the message once, twice or not at all, what exit
# code each copy of Netsend.exe ended with, under which reason the one box
# names each PC, when that box came against the launches, and how many
# copies ran at once with how much memory. A table per (build of
# Netsend.exe, order of transports), every build in the same run.
#
#   bash benchmarks/office-bench.sh [options]          (run as root)
#     --baseline-commit REV   builds that commit's Netsend.exe into the build
#                        folder (git archive, same toolchain) and measures it too
#     --baseline PATH    a second Netsend.exe, instead of a commit
#     --current-commit REV    measures that commit's Netsend.exe as "current"
#                        instead of the working tree's
#     --orders LIST      ipmsg-wts,wts-ipmsg (default both, each written as
#                        Transports in Netsend.ini); default: no Netsend.ini,
#                        each build's own order
#     --size N           PCs in the office (default 200, at most 5000; the shares below)
#     --kill-courier-at SECONDS   ends the courier (the oldest copy) from
#                        outside that long after the send began, as the Task
#                        Manager would: what the person then sees, and what is lost
#     --bound SECONDS    per run (default 300); a run past it is ended and marked
#     --reads            the people at the IP Messenger for Windows PCs open the
#                        sealed message 0-60 s after it came (one in four never),
#                        and the group's window is left open for 65 s after its
#                        count first shows: the count's lag behind each READMSG,
#                        and the courier's memory and threads while it waits
#
# The office, in List.txt order, twenty PCs at a time:
#   off       20%  switched off: its name resolves, its address nobody holds
#                  (ARP gets no answer); an RPC call to it fails with 1722
#                  after 21 s, Windows' own TCP connect bound (SYN sent at 0,
#                  3 and 9 s, given up at 21 s), so it outlasts WtsTimeoutMs
#                  as a call into a firewall does, but does come back
#   ts        30%  Terminal Services only: RPC answers in 30 ms with one
#                  active session; UDP 2425 dropped by its firewall
#   ipmsgwin  25%  IP Messenger for Windows behind an RPC firewall: the call
#                  hangs; UDP answered as IP Messenger for Windows does
#   iptux     10%  a Linux PC with iptux: RPC refused at once (1722)
#   both      10%  Terminal Services (30 ms) and iptux
#   denied     5%  the sender lacks the Message right (error 5); UDP dropped
# Terminal Services is the tests' own wtsapi32.dll (tests/wts_standin) beside
# each build's Netsend.exe, loaded through WINEDLLOVERRIDES=wtsapi32=n in the
# environment Tavrix and its copies inherit; its log says which sessions got
# a box. IP Messenger is one group_responder (receiver modes per address)
# in a namespace of its own, started afresh for every run; its shown column
# says what each PC's user saw. Names resolve through a hosts file of the
# sender's namespace (/etc/netns/NS/hosts, bind-mounted by ip netns exec).
# The send is Tavrix's own: List.txt of names, the text put into its field,
# the group button clicked, watched by group_scale_bench (boxes read and
# closed, exit codes by launch order, which is List.txt's order). Memory is
# the sum of Pss over the copies' processes, sampled every 100 ms.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BASELINE="" BASELINE_COMMIT="" CURRENT_COMMIT="" ORDERS="ipmsg-wts,wts-ipmsg" SIZE=200 BOUND=300 KILL_AT="" READS=""
while [ $# -gt 0 ]; do
    case "$1" in
        --baseline) BASELINE="$2"; shift 2 ;;
        --baseline-commit) BASELINE_COMMIT="$2"; shift 2 ;;
        --current-commit) CURRENT_COMMIT="$2"; shift 2 ;;
        --orders) ORDERS="$2"; shift 2 ;;
        --size) SIZE="$2"; shift 2 ;;
        --bound) BOUND="$2"; shift 2 ;;
        --kill-courier-at) KILL_AT="$2"; shift 2 ;;
        --reads) READS=1; shift ;;
        *) sed -n '/^#   bash/,/marked$/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
[[ "$ORDERS" =~ ^(default|ipmsg-wts|wts-ipmsg)(,(default|ipmsg-wts|wts-ipmsg))*$ ]] ||
    { echo "--orders: default,ipmsg-wts,wts-ipmsg" >&2; exit 2; }
[[ "$SIZE" =~ ^[1-9][0-9]*$ ]] && [ "$SIZE" -le 5000 ] || { echo "--size: 1..5000" >&2; exit 2; }
[[ "$BOUND" =~ ^[1-9][0-9]*$ ]] || { echo "--bound: seconds" >&2; exit 2; }
[[ -z "$KILL_AT" || "$KILL_AT" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "--kill-courier-at: seconds" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "Run as root: the benchmark makes network namespaces." >&2; exit 1; }

ensure_packages
build_targets native group_responder copies_sampler
build_targets win32 Tavrix group_scale_bench wts_standin
[ -n "$CURRENT_COMMIT" ] || build_targets win32 Netsend
NATIVE="$BUILD/native/bin"
WINBIN="$BUILD/win32/bin"

# Netsend.exe of a commit, built once into the build folder.
netsend_of_commit() {  # rev; prints the path
    local rev source_dir
    rev=$(git -C "$ROOT" rev-parse --short "$1^{commit}")
    source_dir="$BUILD/baseline-$rev/src"
    if [ ! -f "$BUILD/baseline-$rev/win32/bin/Netsend.exe" ]; then
        echo "Building Netsend.exe of $rev" >&2
        rm -rf "$source_dir"
        mkdir -p "$source_dir"
        git -C "$ROOT" archive "$rev" | tar -x -C "$source_dir"
        cmake -S "$source_dir" -B "$BUILD/baseline-$rev/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" -DTAVRIX_TESTS=OFF >/dev/null
        ninja -C "$BUILD/baseline-$rev/win32" -j "$JOBS" Netsend >/dev/null
    fi
    echo "$BUILD/baseline-$rev/win32/bin/Netsend.exe"
}

BUILDS=(current)
declare -A TOOL=([current]="$WINBIN/Netsend.exe")
declare -A SOURCE=([current]="working tree at $(git -C "$ROOT" rev-parse --short HEAD)$(git -C "$ROOT" diff --quiet HEAD -- netsend win || echo ', with uncommitted changes to netsend/ or win/')")
if [ -n "$CURRENT_COMMIT" ]; then
    TOOL[current]=$(netsend_of_commit "$CURRENT_COMMIT")
    SOURCE[current]="commit $(git -C "$ROOT" rev-parse --short "$CURRENT_COMMIT^{commit}")"
fi
if [ -n "$BASELINE_COMMIT" ]; then
    rev=$(git -C "$ROOT" rev-parse --short "$BASELINE_COMMIT^{commit}")
    BASELINE=$(netsend_of_commit "$rev")
    BASELINE_NAME="base-$rev"
    SOURCE[$BASELINE_NAME]="commit $rev"
fi
if [ -n "$BASELINE" ]; then
    [ -f "$BASELINE" ] || { echo "No such baseline: $BASELINE" >&2; exit 1; }
    BASELINE_NAME="${BASELINE_NAME:-baseline}"
    BUILDS+=("$BASELINE_NAME")
    TOOL[$BASELINE_NAME]="$BASELINE"
    SOURCE[$BASELINE_NAME]="${SOURCE[$BASELINE_NAME]:-$BASELINE}"
fi

WORK="$BUILD/office"
PREFIX="$BUILD/office-wine"
ID=$$
NS_S="obs$ID" NS_R="obr$ID"
SENDER_NS="$NS_S" SENDER_PREFIX="$PREFIX"
SENDER=$(run_subnet 5).0.1 RESPONDER_BASE=$(run_subnet 5).0.2
SAMPLER="" RESPONDER=""
cleanup() {
    [ -z "$SAMPLER" ] || kill "$SAMPLER" 2>/dev/null || true
    end_namespaces
    rm -rf "/etc/netns/$NS_S"
}
trap cleanup EXIT

# --- The office ----------------------------------------------------------------
# Twenty PCs at a time in this order: every category spread through the list.
PATTERN=(ts ipmsgwin off ts iptux ipmsgwin ts off both ipmsgwin ts denied off ipmsgwin ts iptux off ipmsgwin ts both)
CATEGORIES=(off ts ipmsgwin iptux both denied)
declare -A RULE=([off]="refuse 1722 21000" [ts]="ok 30" [ipmsgwin]="hang" [iptux]="refuse 1722"
                 [both]="ok 30" [denied]="denied")
declare -A MODE=([ts]=silent [ipmsgwin]=ipmsg-win [iptux]=iptux [both]=iptux [denied]=silent)
# A group's copy ends with 0 once the courier has taken its job (the box
# tells its verdict); an older build's copy ended with its verdict's code.
declare -A EXPECTED=([off]="not reached, exit 0 or 4, named: no answer" [ts]="once, exit 0" [ipmsgwin]="once, exit 0"
                     [iptux]="once, exit 0" [both]="once, exit 0" [denied]="not reached, exit 0 or 5, named: access denied")
# The i-th address of a pool: 250 a /24, from 10.251.<first>.1 on.
pool_address() {  # first third octet, index
    echo "$(run_subnet 5).$(($1 + $2 / 250)).$(($2 % 250 + 1))"
}

rm -rf "$WORK"
mkdir -p "$WORK"
LIST="$WORK/office.tsv"  # n, name, address, category
live=0 offs=0
for ((i = 0; i < SIZE; i++)); do
    category=${PATTERN[$((i % 20))]}
    if [ "$category" = off ]; then
        address=$(pool_address 100 $offs)
        offs=$((offs + 1))
    else
        address=$(pool_address 1 $live)
        live=$((live + 1))
    fi
    printf '%d\tpc-%03d\t%s\t%s\n' $((i + 1)) $((i + 1)) "$address" "$category"
done >"$LIST"
awk -F'\t' -v rule="$(for c in "${CATEGORIES[@]}"; do printf '%s=%s;' "$c" "${RULE[$c]}"; done)" '
    BEGIN { n = split(rule, pairs, ";"); for (i = 1; i <= n; i++) if (split(pairs[i], kv, "=") == 2) r[kv[1]] = kv[2]
            print "# Terminal Services of the office: <name> <behaviour>" }
    { print $2, r[$4] }' "$LIST" >"$WORK/wts-standin.txt"
awk -F'\t' -v modes="$(for c in "${!MODE[@]}"; do printf '%s=%s;' "$c" "${MODE[$c]}"; done)" '
    BEGIN { n = split(modes, pairs, ";"); for (i = 1; i <= n; i++) if (split(pairs[i], kv, "=") == 2) m[kv[1]] = kv[2] }
    $4 in m { print $3, m[$4] }' "$LIST" >"$WORK/modes"
if [ -n "$READS" ]; then
    # When each person at an IP Messenger for Windows PC opens it, if ever.
    awk -v seed=$$ 'BEGIN { srand(seed) } $2 == "ipmsg-win" && rand() < 0.75 { $3 = "read=" int(rand() * 60000) } { print }' \
        "$WORK/modes" >"$WORK/modes.reads" && mv "$WORK/modes.reads" "$WORK/modes"
fi

# --- The network ---------------------------------------------------------------
make_namespaces "$NS_S" "$NS_R"
join_namespaces "$NS_S" "ob$ID" "$SENDER/16" "$NS_R" "or$ID" "$RESPONDER_BASE/16"
awk -F'\t' '$4 != "off" { print "addr add " $3 "/32 dev or'"$ID"'" }' "$LIST" >"$WORK/addresses"
[ ! -s "$WORK/addresses" ] || ip -n "$NS_R" -batch "$WORK/addresses"
mkdir -p "/etc/netns/$NS_S"
{ printf '127.0.0.1\tlocalhost\n'; awk -F'\t' '{ print $3 "\t" $2 }' "$LIST"; } >"/etc/netns/$NS_S/hosts"

start_responder() {  # log file[, reads file]
    rm -f "$WORK/responder.ready"
    ip netns exec "$NS_R" "$NATIVE/group_responder" --log "$1" --ready "$WORK/responder.ready" \
        --modes "$WORK/modes" ${2:+--reads "$2"} >>"$WORK/responder.out" 2>&1 &
    RESPONDER=$!
    PIDS+=("$RESPONDER")
    wait_for 100 test -f "$WORK/responder.ready" || { echo "group_responder did not start" >&2; exit 1; }
}
stop_responder() {
    kill "$RESPONDER" 2>/dev/null || true
    wait "$RESPONDER" 2>/dev/null || true
    RESPONDER=""
}

# --- The sender ----------------------------------------------------------------
display=$(run_display 60)
start_namespace_display "$NS_S" "$display" "$WORK/xvfb.log"
SENDER_DISPLAY="$display"
start_sender_wine "$WORK" Office
OVERRIDES="mscoree,mshtml=;wtsapi32=n"

windows_path() { local path="${1//\//\\}"; echo "Z:$path"; }
start_responder "$WORK/warm.responder.log"
for build in "${BUILDS[@]}"; do
    mkdir -p "$WORK/$build"
    cp "$WINBIN/Tavrix.exe" "$WINBIN/group_scale_bench.exe" "$WORK/$build/"
    cp "${TOOL[$build]}" "$WORK/$build/Netsend.exe"
    cp "$WINBIN/wts-standin/wtsapi32.dll" "$WORK/wts-standin.txt" "$WORK/$build/"
    # The first Wine programs of a session start the desktop and the services.
    printf 'Netsend.exe /pc-001 /разогрев\n' >"$WORK/$build/warm.commands"
    sender "$WORK/$build" env WINEDLLOVERRIDES="$OVERRIDES" wine group_scale_bench.exe loop \
        "$(windows_path "$WORK/$build")" warm.commands 1 60000 warm.result
    grep -q $'\tsend\t' "$WORK/$build/wts-standin.log" 2>/dev/null ||
        { echo "The stand-in wtsapi32.dll was not loaded by $build's Netsend.exe" >&2; exit 1; }
done
stop_responder

# --- One run's tables ----------------------------------------------------------
# From the office list, the stand-in's log, the responder's log, the
# watcher's result and the sampler's peaks: a row per category, then the run.
tally() {  # standin log, responder log, result, sampler, run text, table title
    LC_ALL=C awk -v runtext="$5" -v title="$6" -v drive_c="$PREFIX/drive_c" -v expected="$(for c in "${CATEGORIES[@]}"; do printf '%s=%s;' "$c" "${EXPECTED[$c]}"; done)" '
        BEGIN {
            FS = "\t"
            ncat = split("off ts ipmsgwin iptux both denied", cats, " ")
            n = split(expected, pairs, ";")
            for (i = 1; i <= n; i++) if (split(pairs[i], kv, "=") == 2) want[kv[1]] = kv[2]
            short["Нет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425"] = "no answer"
            short["Нет ответа, компьютер выключен или недоступен"] = "no answer"  # builds before Netrecv
            short["Имя не найдено в сети"] = "name not found"
            short["Доступ запрещён"] = "access denied"
            short["Нет активного сеанса пользователя"] = "no session"
            short["Другая ошибка"] = "other"
            short["Отправка прервана"] = "cut short"
            # The record gives each reason mid-sentence, its first letter small.
            inrecord["нет ответа: компьютер выключен, на нём не запущен Netrecv (или IP Messenger, iptux) либо брандмауэр не пропускает UDP-порт 2425"] = "no answer"
            inrecord["нет ответа, компьютер выключен или недоступен"] = "no answer"  # builds before Netrecv
            inrecord["имя не найдено в сети"] = "name not found"
            inrecord["доступ запрещён"] = "access denied"
            inrecord["нет активного сеанса пользователя"] = "no session"
            inrecord["другая ошибка"] = "other"
            inrecord["отправка прервана"] = "cut short"
        }
        FNR == 1 { file++ }
        file == 1 { name[$1] = $2; category[$2] = $4; address[$3] = $2; size[$4]++; next }
        file == 2 {
            # pid call server session title text result ms detail
            server = tolower($3)
            if ($2 == "open" && !(server in opened)) opened[server] = $8
            if ($2 == "send" && $7 == "shown" && $6 == runtext) { reached[server]++; sentAt[server] = $8 }
            next
        }
        file == 3 {
            # ms to from packet command text shown
            if ($7 == 1 && $6 == runtext && ($2 in address)) reached[address[$2]]++
            next
        }
        file == 4 {
            if ($0 ~ /^box=/) {
                boxes++
                if (boxes == 1) boxAt = $2 + 0
                text = $4
                gsub(/\\r\\n/, "\n", text)
                np = split(text, paragraphs, "\n\n")
                for (p = 1; p <= np; p++) {
                    # The box breaks its lines to fit the screen.
                    gsub(/\n/, " ", paragraphs[p])
                    if (boxes == 1 && match(paragraphs[p], /«C:\\\\[^»]*»/)) record = substr(paragraphs[p], RSTART, RLENGTH)
                    # "<reason> (<count>): <name>, <name> и ещё K."
                    if (!match(paragraphs[p], / \([0-9]+\): /)) continue
                    label = substr(paragraphs[p], 1, RSTART - 1)
                    names = substr(paragraphs[p], RSTART + RLENGTH)
                    sub(/\. .*/, "", names)
                    sub(/\.$/, "", names)
                    if (sub(/ и ещё [0-9]+$/, "", names)) cut[label] = 1
                    if (label in short) label = short[label]
                    else if (label ~ /порт .* занят/) label = "port taken"
                    k = split(names, list, ", ")
                    for (j = 1; j <= k; j++) named[tolower(list[j])] = label
                }
            } else if ($0 ~ /^copy=/) {
                n = substr($1, 6) + 0
                if (n in name) { exitOf[name[n]] = $3; startOf[name[n]] = $4 + 0 }
            } else {
                split($0, pair, "=")
                value[pair[1]] = substr($0, length(pair[1]) + 2)
            }
            next
        }
        file == 5 { split($0, pair, "="); sampled[pair[1]] = pair[2] }
        END {
            # Every line with its reason: the record the first box names,
            # "N. <name> — не доставлено: <reason>. …" (the box names only the
            # first of each reason on a big list).
            if (record != "") {
                path = record
                sub(/^«C:/, "", path)
                sub(/»$/, "", path)
                gsub(/\\\\/, "/", path)
                path = drive_c path
                while ((getline line < path) > 0) {
                    sub(/\r$/, "", line)
                    if (!match(line, /^[0-9]+\. /)) continue
                    rest = substr(line, RLENGTH + 1)
                    at = index(rest, " — ")
                    if (at == 0) continue
                    pc = tolower(substr(rest, 1, at - 1))
                    verdict = substr(rest, at + length(" — "))
                    if (verdict !~ /^не доставлено: /) continue
                    verdict = substr(verdict, length("не доставлено: ") + 1)
                    label = "other"
                    for (key in inrecord) if (index(verdict, key) == 1) label = inrecord[key]
                    if (verdict ~ /^не подтверждено: порт .* занят/) label = "port taken"
                    named[pc] = label
                    fromRecord++
                }
                close(path)
                if (fromRecord == 0) recordNote = "\n(the record " path " could not be read)"
                else recordNote = "\n(names and reasons from the group'"'"'s record, " fromRecord " lines not delivered)"
            }
            tick0 = value["first_start_tick"] + 0
            printf "\n%s\n\n", title
            print "| PCs | of | reached once | twice | not reached | exit codes | named under (box, record) | Terminal Services box after its launch, s (median / max) | expected | as expected |"
            print "|---|---|---|---|---|---|---|---|---|---|"
            for (c = 1; c <= ncat; c++) {
                cat = cats[c]
                if (!(cat in size)) continue
                once = twice = none = good = 0
                delete exits; delete under; delete waits
                nw = 0
                for (pc in category) {
                    if (category[pc] != cat) continue
                    r = reached[pc] + 0
                    if (r == 1) once++; else if (r >= 2) twice++; else none++
                    e = (pc in exitOf) ? exitOf[pc] : "?"
                    exits[e]++
                    u = (pc in named) ? named[pc] : "—"
                    under[u]++
                    if ((pc in sentAt) && (pc in startOf) && tick0 > 0) waits[++nw] = (sentAt[pc] - tick0 - startOf[pc]) / 1000
                    want_reached = (cat == "off" || cat == "denied") ? 0 : 1
                    want_exit = cat == "off" ? 4 : cat == "denied" ? 5 : 0
                    want_named = cat == "off" ? "no answer" : cat == "denied" ? "access denied" : "—"
                    if (r == want_reached && (e == want_exit || e == 0) && u == want_named) good++
                }
                ex = ""; for (e in exits) ex = ex (ex == "" ? "" : ", ") e "×" exits[e]
                un = ""; for (u in under) un = un (un == "" ? "" : ", ") u "×" under[u]
                wait = "—"
                if (nw > 0) {
                    for (i = 2; i <= nw; i++) { v = waits[i]; for (j = i - 1; j >= 1 && waits[j] > v; j--) waits[j + 1] = waits[j]; waits[j + 1] = v }
                    wait = sprintf("%.2f / %.2f", waits[int((nw + 1) / 2)], waits[nw])
                }
                printf "| %s | %d | %d | %d | %d | %s | %s | %s | %s | %d of %d |\n", cat, size[cat], once, twice, none, ex, un, wait, want[cat], good, size[cat]
            }
            launch = value["launch_span_ms"] / 1000
            printf "\nboxes: %d; the box at %s s after the first launch; launches over %.1f s; box − last launch: %s s (aim: ≤ WtsTimeoutMs + IpmsgTimeoutMs + 1 s = 14 s); last copy ended at %.1f s; copies alive at once: %d (sampled %d); PSS of the copies at peak: %.0f MB (the largest copy, the courier: %.0f MB, %d threads at most, %.0f MB of address space at most); copies started: %d%s%s\n",
                boxes, boxes ? sprintf("%.1f", boxAt / 1000) : "—", launch, boxes ? sprintf("%.1f", boxAt / 1000 - launch) : "—",
                value["span_ms"] / 1000, value["peak_alive"], sampled["peak_copies"], sampled["peak_pss_kb"] / 1024,
                sampled["largest_copy_pss_kb"] / 1024, sampled["most_threads"], sampled["largest_address_space_kb"] / 1024, value["started"], value["overrun"] == 1 ? "; OVERRUN: " value["alive_at_end"] " copies ended at the bound" : "",
                value["error"] != "" ? "; " value["error"] : ""
            for (l in cut) printf "(the box cut the list of «%s» short)\n", l
            printf "%s\n", recordNote
        }' "$LIST" "$1" "$2" "$3" "$4"
}

# Who has read it: the k-th change of the window's count against the k-th
# READMSG sent (both on the clock Wine's GetTickCount64 counts by), and the
# courier alone with its window open.
tally_reads() {  # reads file, watcher result, sampler
    LC_ALL=C awk -v readers="$(awk '$3 ~ /^read=/' "$WORK/modes" | wc -l)" \
        -v sayers="$(awk '$2 == "ipmsg-win"' "$WORK/modes" | wc -l)" '
        FILENAME == ARGV[1] { sent[++nsent] = $1 + 0; next }
        FILENAME == ARGV[2] && /^count=/ {
            split(substr($0, 7), part, "\t")
            if (match(part[2], /Прочитали: [0-9]+ из [0-9]+/)) {
                split(substr(part[2], RSTART, RLENGTH), words, " ")
                n = words[2] + 0; of = words[4] + 0
                if (first == 0) first = part[1] + 0
                for (k = shown + 1; k <= n; k++) at[k] = part[1] + 0
                if (n > shown) shown = n
            }
            next
        }
        FILENAME == ARGV[3] { split($0, pair, "="); sampled[pair[1]] = pair[2] }
        END {
            for (i = 2; i <= nsent; i++) { v = sent[i]; for (j = i - 1; j >= 1 && sent[j] > v; j--) sent[j + 1] = sent[j]; sent[j + 1] = v }
            # A READMSG that came before the outcome was up is counted as it comes up.
            nl = early = 0
            for (k = 1; k <= shown && k <= nsent; k++) {
                if (sent[k] < first) early++
                else lag[++nl] = (at[k] - sent[k]) / 1000
            }
            for (i = 2; i <= nl; i++) { v = lag[i]; for (j = i - 1; j >= 1 && lag[j] > v; j--) lag[j + 1] = lag[j]; lag[j + 1] = v }
            printf "\nwho has read it: %d READMSGs sent (%d people set to read, the rest never), the window counted %d of %d (the PCs that can say: %d); ", nsent, readers, shown, of, sayers
            printf "%d came before the outcome was up and were counted with it; ", early
            if (nl > 0) printf "the count behind each of the other %d: median %.2f s, 95th %.2f s, max %.2f s (goal: ≤ 1 s); ", nl, lag[int((nl + 1) / 2)], lag[int(nl * 0.95 + 0.999)], lag[nl]
            printf "the courier alone while its window counted: %.0f MB PSS at most, %d threads, %.0f MB of address space (%d samples); at its last sample, %.0f MB and %d threads\n",
                sampled["alone_pss_kb"] / 1024, sampled["alone_threads"], sampled["alone_address_space_kb"] / 1024, sampled["alone_samples"],
                sampled["alone_last_pss_kb"] / 1024, sampled["alone_last_threads"]
        }' "$1" "$2" "$3"
}

# --- The runs ------------------------------------------------------------------
TABLES="$BUILD/office-bench.md"
{
    echo "Office group send under Wine, $(date -u '+%Y-%m-%d %H:%M UTC'), $SIZE PCs (20% off, 30% ts, 25% ipmsgwin, 10% iptux, 10% both, 5% denied; see benchmarks/office-bench.sh), Tavrix's group button."
    for build in "${BUILDS[@]}"; do
        echo "- $build: ${SOURCE[$build]}, ${TOOL[$build]} (sha256 $(sha256sum "${TOOL[$build]}" | cut -c1-12))"
    done
} >"$TABLES"
IFS=, read -r -a ORDER_LIST <<<"$ORDERS"
index=0
for order in "${ORDER_LIST[@]}"; do
    for build in "${BUILDS[@]}"; do
        index=$((index + 1))
        folder="$WORK/$build"
        dir="$WORK/runs/$index"
        mkdir -p "$dir"
        text="Проверка связи: офис $build #$index"
        case "$order" in
            default) rm -f "$folder/Netsend.ini" ;;
            ipmsg-wts) printf '[Netsend]\r\nTransports = ipmsg, wts\r\n' >"$folder/Netsend.ini" ;;
            wts-ipmsg) printf '[Netsend]\r\nTransports = wts, ipmsg\r\n' >"$folder/Netsend.ini" ;;
        esac
        cut -f2 "$LIST" | sed 's/$/\r/' | head -c -2 >"$folder/List.txt"
        printf '%s' "$text" >"$folder/text.txt"
        rm -f "$folder/run.result" "$folder/wts-standin.log"
        start_responder "$dir/responder.log" ${READS:+"$dir/reads"}
        ip -n "$NS_S" neigh flush all
        "$NATIVE/copies_sampler" --prefix "$PREFIX" --program Netsend.exe --every-ms 100 --out "$dir/sampler" &
        SAMPLER=$!
        echo "== $build, order $order, $SIZE PCs"
        began=$(date +%s.%N)
        KILLER=""
        if [ -n "$KILL_AT" ]; then
            # The first copy of the run is its courier: the oldest Netsend.exe there is.
            (sleep "$KILL_AT"; courier=$(pgrep -o -f '^Netsend\.exe /') &&
                { kill -9 "$courier"; echo "   the courier (pid $courier) was ended at ${KILL_AT} s"; }) &
            KILLER=$!
        fi
        sender "$folder" env WINEDLLOVERRIDES="$OVERRIDES" timeout $((BOUND + 120)) wine group_scale_bench.exe \
            tavrix "$(windows_path "$folder")" text.txt "$SIZE" $((BOUND * 1000)) run.result ${READS:+65000} ||
            echo "   the watcher failed ($?)"
        took=$(awk -v a="$began" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')
        [ -z "$KILLER" ] || wait "$KILLER" 2>/dev/null || true
        kill "$SAMPLER" 2>/dev/null || true
        wait "$SAMPLER" 2>/dev/null || true
        SAMPLER=""
        stop_responder
        cp "$folder/run.result" "$dir/result" 2>/dev/null || echo "error=no result" >"$dir/result"
        cp "$folder/wts-standin.log" "$dir/wts-standin.log" 2>/dev/null || : >"$dir/wts-standin.log"
        case "$order" in
            default) order_text="no Netsend.ini (the build's own order)" ;;
            ipmsg-wts) order_text="Transports = ipmsg, wts" ;;
            wts-ipmsg) order_text="Transports = wts, ipmsg" ;;
        esac
        tally "$dir/wts-standin.log" "$dir/responder.log" "$dir/result" "$dir/sampler" "$text" \
            "### $build, $order_text (the run took $took s)" | tee -a "$TABLES"
        [ -z "$READS" ] || { touch "$dir/reads"; tally_reads "$dir/reads" "$dir/result" "$dir/sampler" | tee -a "$TABLES"; }
    done
done
echo
echo "Written to $TABLES; every run's logs, watcher result and memory samples are in $WORK/runs."
