#!/usr/bin/env bash
# adcctl status against the simplest script that reads the ADC: pyserial
# writing the query and reading ten bytes with no check (pyserial_status.py,
# Debian's python3-serial). Both read adc-sim --still, or the ADC on a given
# port (the USB rig's FTDI adapter); they run in turn, A B A B ..., and the
# ratio is taken pair by pair, so a machine whose speed drifts moves both.
# Wall time comes from bash's own clock (EPOCHREALTIME), read just before and
# just after each command. Prints the median wall time of each, the median
# ratio, adcctl's start and end alone (--version), and a USB adapter's latency
# timer (which sets the quiet adcctl waits for after a reply).
#
#   bench/vs_pyserial.sh ADCCTL ADC_SIM [RUNS]
#   bench/vs_pyserial.sh ADCCTL --port PORT [RUNS]
set -euo pipefail
adcctl=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sim_pid=""
trap '[ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }; rm -rf "$work"' EXIT
if [ "$2" = --port ]; then
    port=$3
    runs=${4:-30}
else
    port=$work/adc
    runs=${3:-30}
    "$2" --still --link "$port" >/dev/null 2>&1 &
    sim_pid=$!
    for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done
fi

wall_ms() { # command...: its wall time in ms, from start to exit
    local start end
    start=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=${EPOCHREALTIME/./}
    awk -v us=$((end - start)) 'BEGIN { printf "%.3f", us / 1000 }'
}
a=() b=() r=()
wall_ms "$adcctl" -p "$port" status >/dev/null # warm-up, not counted
wall_ms /usr/bin/python3 "$here/pyserial_status.py" "$port" >/dev/null
for _ in $(seq "$runs"); do
    ta=$(wall_ms "$adcctl" -p "$port" status)
    tb=$(wall_ms /usr/bin/python3 "$here/pyserial_status.py" "$port")
    a+=("$ta") b+=("$tb") r+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", a / b }')")
    echo "pair ${#a[@]}: adcctl $ta ms, pyserial $tb ms" >&2
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m }'; }
echo "adcctl status: median $(median "${a[@]}") ms wall"
echo "pyserial script: median $(median "${b[@]}") ms wall"
echo "= adcctl / pyserial, median of $runs pairs: $(median "${r[@]}") (goal <= 0.6)"
# What of adcctl's time is starting and ending a process, without the line.
v=()
for _ in $(seq "$runs"); do v+=("$(wall_ms "$adcctl" --version)"); done
echo "adcctl --version (start and end alone): median $(median "${v[@]}") ms wall"
latency=/sys/class/tty/$(basename "$(readlink -f "$port")")/device/latency_timer
[ ! -r "$latency" ] || echo "the adapter's latency timer: $(cat "$latency") ms"
