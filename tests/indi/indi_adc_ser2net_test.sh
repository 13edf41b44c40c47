#!/usr/bin/env bash
# indi_adc in Network mode, reaching a simulated ADC through a real ser2net on
# loopback as it would reach one on the mount's computer.
# Usage: indi_adc_ser2net_test.sh PATH_TO_indi_adc PATH_TO_adc-sim PATH_TO_byte_streamer
set -u

# shellcheck source=indi_harness.sh
source "$(dirname "$0")/indi_harness.sh"
streamer=$3

ser2net_pid=""
net_port=""

# True when something listens on the loopback port (and, given a pid, when
# that process holds the listening socket: two servers racing for one port
# must not take each other's listener); read from /proc rather than by
# connecting, since a connection makes ser2net open the device.
listening() { # port [pid]
    local hex inode fd
    hex=$(printf ':%04X' "$1")
    for inode in $(awk -v p="$hex" '$2 ~ p"$" && $4 == "0A" { print $10 }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null); do
        [[ -z ${2:-} ]] && return 0
        for fd in /proc/"$2"/fd/*; do
            [[ $(readlink "$fd" 2>/dev/null) == "socket:[$inode]" ]] && return 0
        done
    done
    return 1
}

start_ser2net() { # device
    local attempt
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        net_port=$((20000 + RANDOM % 40000))
        listening "$net_port" && continue
        cat >"$work/ser2net.yaml" <<YAML
connection: &adc
    accepter: tcp,127.0.0.1,$net_port
    connector: serialdev,$1,9600n81,local
    options:
      kickolduser: true
      mdns: false
YAML
        ser2net -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
        ser2net_pid=$!
        pids+=("$ser2net_pid")
        local deadline=$((SECONDS + 10))
        while ((SECONDS < deadline)) && kill -0 "$ser2net_pid" 2>/dev/null; do
            listening "$net_port" "$ser2net_pid" && return 0
            sleep 0.1
        done
        kill "$ser2net_pid" 2>/dev/null
        wait "$ser2net_pid" 2>/dev/null
    done
    fail "ser2net did not come up"
}

command -v ser2net >/dev/null || {
    echo "ser2net is not installed (scripts/deps installs it)"
    exit 0
}

: >"$work/stream.xml"
start_server
start_watcher
setprop "DEVICE_AUTO_SEARCH.INDI_DISABLED=On" "POLLING_PERIOD.PERIOD_MS=60000"

echo "Network mode is offered beside Serial"
setprop "CONNECTION_MODE.CONNECTION_TCP=On"
wait_for CONNECTION_MODE.CONNECTION_TCP On
wait_for CONNECTION_MODE.CONNECTION_SERIAL Off

echo "A refused port is refused"
closed=$((20000 + RANDOM % 40000))
while listening "$closed"; do closed=$((20000 + RANDOM % 40000)); done
setprop "DEVICE_ADDRESS.ADDRESS=127.0.0.1;PORT=$closed" "CONNECTION.CONNECT=On"
wait_for CONNECTION._STATE Alert
[[ $(getprop CONNECTION.CONNECT) == Off ]] || fail "connected to a refused port"

echo "A server passing on a streaming device is refused"
"$streamer" --frame 3A09C411940000005A2A >"$work/streamer.out" &
pids+=($!)
deadline=$((SECONDS + 15))
until [[ -s $work/streamer.out ]]; do
    ((SECONDS < deadline)) || fail "the streamer did not come up"
    sleep 0.1
done
start_ser2net "$(head -1 "$work/streamer.out")"
setprop "DEVICE_ADDRESS.ADDRESS=127.0.0.1;PORT=$net_port" "CONNECTION.CONNECT=On"
wait_count "No ADC answers at 127.0.0.1:$net_port" 1
wait_for CONNECTION._STATE Alert
[[ $(getprop CONNECTION.CONNECT) == Off ]] || fail "connected to a streaming device"
kill -TERM "$ser2net_pid"
wait "$ser2net_pid" 2>/dev/null

echo "A server that cannot open its device is quoted, not taken for an ADC"
start_ser2net "$work/no-such-device"
setprop "DEVICE_ADDRESS.ADDRESS=127.0.0.1;PORT=$net_port" "CONNECTION.CONNECT=On"
wait_count "Device open failure: " 1
(($(count "Reason: the server hung up, saying") == 1)) || fail "the server's words are not the reason"
wait_for CONNECTION._STATE Alert
[[ $(getprop CONNECTION.CONNECT) == Off ]] || fail "connected to a server without its device"
kill -TERM "$ser2net_pid"
wait "$ser2net_pid" 2>/dev/null

echo "Connect and read through ser2net"
start_sim "$work/adc" -v
start_ser2net "$(readlink -f "$work/adc")"
setprop "DEVICE_ADDRESS.ADDRESS=127.0.0.1;PORT=$net_port" "CONNECTION.CONNECT=On"
wait_for CONNECTION.CONNECT On
wait_for ADC_ALTITUDE.ALTITUDE 45
wait_for ADC_TEMPERATURE.TEMPERATURE 25
wait_for ADC_ALTITUDE._STATE Ok

echo "A setting reaches the device and is read back"
setprop "ADC_COMPENSATION.COMPENSATION=77"
wait_for ADC_COMPENSATION._STATE Ok
wait_for ADC_COMPENSATION.COMPENSATION 77
setprop "ADC_MODE.MODE1=On"
wait_for ADC_MODE._STATE Ok
wait_for ADC_MODE.MODE1 On

echo "NaN and infinities are refused, and nothing is sent"
refusals=0
for value in nan inf -inf; do
    setprop "ADC_TILT.TILT=$value"
    refusals=$((refusals + 1))
    wait_count "refused: the value is" "$refusals"
    wait_for ADC_TILT._STATE Alert
done
wait_for ADC_COMPENSATION.COMPENSATION 77
expect_idle "$work/adc" "after NaN and infinities"

echo "Stopping ser2net disconnects the driver, reported once, with no spin"
setprop "POLLING_PERIOD.PERIOD_MS=200"
kill -TERM "$ser2net_pid"
wait "$ser2net_pid" 2>/dev/null
wait_for CONNECTION.CONNECT Off
wait_for CONNECTION._STATE Alert
driver_pid=$(pgrep -P "$server" | head -n 1)
[[ -n $driver_pid ]] || fail "the driver is gone"
before=$(cpu_ticks "$driver_pid")
sleep 3
after=$(cpu_ticks "$driver_pid")
# A generous bound: a spinning driver would use the whole 3 s (300 ticks).
((after - before < 100)) || fail "the driver used $((after - before)) ticks in 3 s after the loss"
(($(count "Lost the ADC") == 1)) || fail "the loss was not reported exactly once"
# Over the network the cable is the server's: the message speaks of the server
# and the network, and gives the reason as what happened to the connection.
loss="Lost the ADC at 127.0.0.1:$net_port, so the driver disconnected. Check that the server"
loss+=" runs and the network reaches it, then connect again. Reason: "
(($(count "$loss") == 1)) || fail "the loss is not said in the network's words"
(($(count "cable") == 0)) || fail "a loss over the network spoke of a cable"
kill -0 "$driver_pid" 2>/dev/null || fail "the driver died with the connection"

echo "Once ser2net is back, one Connect recovers"
start_ser2net "$(readlink -f "$work/adc")"
setprop "DEVICE_ADDRESS.ADDRESS=127.0.0.1;PORT=$net_port" "CONNECTION.CONNECT=On"
wait_for CONNECTION.CONNECT On
wait_for ADC_ALTITUDE._STATE Ok

echo "PASS"
