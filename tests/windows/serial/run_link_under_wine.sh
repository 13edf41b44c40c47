#!/usr/bin/env bash
# Runs the Windows serial link's tests under wine against two adc-sim
# simulators on COM ports mapped to their pseudo-terminals, then checks what
# the answering one received: every setting, whole, in order.
#
#   run_link_under_wine.sh WINDOWS_LINK_TESTS_EXE ADC_SIM [GTEST ARGS...]
#
# The exe's DLLs (Qt6Core, Qt6Network, the MinGW runtime) must sit beside it or
# in WINEPATH. WINEPREFIX is used when set; otherwise a private one is made
# under /tmp and removed at the end. Needs wine (Debian's wine and wine64).
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 WINDOWS_LINK_TESTS_EXE ADC_SIM [GTEST ARGS...]" >&2
    exit 2
fi
exe=$(realpath "$1")
sim=$(realpath "$2")
shift 2
export WINEDEBUG=${WINEDEBUG:--all}

work=$(mktemp -d /tmp/adc-wine-link.XXXXXX)
own_prefix=0
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX="$work/prefix"
    own_prefix=1
fi
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wineserver -k 2>/dev/null || true
    if [ "$own_prefix" = 1 ]; then
        rm -rf "$WINEPREFIX"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >"$work/wineboot.log" 2>&1
fi

# Starts a simulator; prints its pseudo-terminal once it is serving.
start_sim() {
    local name=$1
    shift
    "$sim" --still "$@" >"$work/$name.out" 2>"$work/$name.log" &
    pids+=($!)
    for _ in $(seq 100); do
        if [ -s "$work/$name.out" ]; then
            head -n1 "$work/$name.out"
            return 0
        fi
        sleep 0.05
    done
    echo "adc-sim ($name) did not start" >&2
    return 1
}

answering=$(start_sim answering -v)
hanging=$(start_sim hanging --hangup-after 2)

# COM12 also proves the \\.\ form, which ports from COM10 up need.
port=COM12
lost_port=COM7
wine reg add 'HKLM\Software\Wine\Ports' /v "$port" /d "$answering" /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v "$lost_port" /d "$hanging" /f >/dev/null 2>&1
# wine reads its port map when its server starts.
wineserver -k 2>/dev/null || true

status=0
ADC_TEST_PORT=$port ADC_TEST_LOST_PORT=$lost_port wine "$exe" "$@" || status=$?

# What the answering simulator received from the settings test, in order,
# with no stray or broken bytes around it.
expected=$'received :Co007#\nreceived :Ti-05#\nreceived :Ti+80#\nreceived :Mode1#\nreceived :Co255#\nreceived :Mode0#\nreceived :GetAl#'
received=$(sed -n 's/^adc-sim: //p' "$work/answering.log")
if [[ "$received" != *"$expected"* ]]; then
    echo "FAIL: adc-sim did not receive the settings whole and in order; it logged:" >&2
    cat "$work/answering.log" >&2
    status=1
elif grep -q '^adc-sim: ignored' "$work/answering.log"; then
    echo "FAIL: adc-sim ignored bytes it received:" >&2
    grep '^adc-sim: ignored' "$work/answering.log" >&2
    status=1
else
    echo "adc-sim received every setting whole and in order"
fi
exit "$status"
