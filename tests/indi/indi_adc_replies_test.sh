#!/usr/bin/env bash
# indi_adc under indiserver reads every reply the ADC can send: settings
# whose read-back holds the end mark's byte (tilt -48, compensation 42),
# values outside what the ADC can be set to, and the ADC back from a restart
# long before the next poll.
# Usage: indi_adc_replies_test.sh PATH_TO_indi_adc PATH_TO_adc-sim
set -u

# shellcheck source=indi_harness.sh
source "$(dirname "$0")/indi_harness.sh"

: >"$work/stream.xml"
start_server
start_watcher
# Polls a minute apart: whatever comes back sooner came from the driver's own reads.
setprop "DEVICE_AUTO_SEARCH.INDI_DISABLED=On" "POLLING_PERIOD.PERIOD_MS=60000"

echo "Tilt -48 and compensation 42 are set and read back"
start_sim "$work/adc" -v
setprop "DEVICE_PORT.PORT=$work/adc" "CONNECTION.CONNECT=On"
wait_for CONNECTION.CONNECT On
setprop "ADC_TILT.TILT=-48"
wait_for ADC_TILT._STATE Ok
wait_for ADC_TILT.TILT -48
setprop "ADC_COMPENSATION.COMPENSATION=42"
wait_for ADC_COMPENSATION._STATE Ok
wait_for ADC_COMPENSATION.COMPENSATION 42
wait_for ADC_TILT.TILT -48
wait_for ADC_ALTITUDE._STATE Ok
(($(count "Lost the ADC") == 0)) || fail "a reply holding '*' was taken for a lost ADC"

echo "After a restart the ADC shows Ok as soon as it answers, not at the next poll"
started=$SECONDS
setprop "ADC_RESTART.RESTART=On"
wait_for ADC_RESTART._STATE Ok
echo "  Ok after about $((SECONDS - started)) s, with polls a minute apart"
wait_for ADC_COMPENSATION.COMPENSATION 0
wait_for ADC_TILT.TILT 0
(($(count "Lost the ADC") == 0)) || fail "the restart was reported as a loss"

echo "Values outside the settable ranges are shown as read, with a message"
# The sample reply: tilt byte 180, tilt 90.
start_sim "$work/edge" --frame 3A09C41194008001B42A
setprop "CONNECTION.DISCONNECT=On"
wait_for CONNECTION.CONNECT Off
setprop "DEVICE_PORT.PORT=$work/edge" "CONNECTION.CONNECT=On"
wait_for CONNECTION.CONNECT On
wait_for ADC_TILT.TILT 90
wait_for ADC_COMPENSATION.COMPENSATION 128
wait_for ADC_MODE.MODE1 On
wait_for ADC_ALTITUDE.ALTITUDE 45
wait_count "Shown as the ADC reports it: Tilt 90 is outside -80 to 80" 1

start_sim "$work/wild" --frame 3A7FFF7FFF010002FF2A
setprop "CONNECTION.DISCONNECT=On"
wait_for CONNECTION.CONNECT Off
setprop "DEVICE_PORT.PORT=$work/wild" "CONNECTION.CONNECT=On"
wait_for CONNECTION.CONNECT On
wait_for ADC_COMPENSATION.COMPENSATION 256
wait_for ADC_TILT.TILT 165
wait_count "Mode 2 is neither Mode 0 nor Mode 1, Correction 256 is outside 0 to 255" 1
(($(count "Lost the ADC") == 0)) || fail "values out of range were taken for a lost ADC"

echo "PASS"
