#!/usr/bin/env bash
# indi_adc under indiserver, driven with indi_getprop/indi_setprop against
# simulated ADCs on pseudo-terminals.
# Usage: indi_adc_test.sh PATH_TO_indi_adc PATH_TO_adc-sim PATH_TO_byte_streamer
set -u

# shellcheck source=indi_harness.sh
source "$(dirname "$0")/indi_harness.sh"
streamer=$3

: >"$work/stream.xml"
start_server
start_watcher

# Auto search would wander over the machine's real ports; polling stays slow
# so that the simulator's command count below is exact.
setprop "DEVICE_AUTO_SEARCH.INDI_DISABLED=On" "POLLING_PERIOD.PERIOD_MS=60000"

echo "A port where nothing answers is refused"
start_sim "$work/mute" --silent
setprop "DEVICE_PORT.PORT=$work/mute" "CONNECTION.CONNECT=On"
wait_for CONNECTION._STATE Alert
[[ $(getprop CONNECTION.CONNECT) == Off ]] || fail "connected to a silent port"
(($(count "No ADC answers on $work/mute") == 1)) || fail "no clear refusal message"

echo "A shell's terminal is refused, and nothing reaches it"
# An interactive shell on a terminal of its own, under script(1): all that is
# written to the terminal lands in the typescript.
mkfifo "$work/shell.in"
script -q -f -c "tty >'$work/shell.tty'; exec sh -i" "$work/typescript" <"$work/shell.in" \
    >/dev/null 2>&1 &
pids+=($!)
exec {shell_in}>"$work/shell.in"
deadline=$((SECONDS + 15))
until [[ -s $work/shell.tty && -s $work/typescript ]]; do
    ((SECONDS < deadline)) || fail "script gave the shell no terminal"
    sleep 0.1
done
shell_tty=$(cat "$work/shell.tty")
before=$(wc -c <"$work/typescript")
setprop "DEVICE_PORT.PORT=$shell_tty" "CONNECTION.CONNECT=On"
wait_count "Port $shell_tty left alone: it is a terminal in use by sh" 1
wait_for CONNECTION._STATE Alert
[[ $(getprop CONNECTION.CONNECT) == Off ]] || fail "connected to a shell's terminal"
echo "echo still-here" >&$shell_in
deadline=$((SECONDS + 15))
until grep -q "still-here.still-here" <(tr -d '\r' <"$work/typescript" | tr '\n' '.'); do
    ((SECONDS < deadline)) || fail "the shell did not answer"
    sleep 0.1
done
if tail -c +$((before + 1)) "$work/typescript" | grep -q "GetAl"; then
    fail "the driver wrote to the shell's terminal"
fi
exec {shell_in}>&-

echo "A port that streams bytes is refused"
"$streamer" --frame 3A09C411940000005A2A >"$work/streamer.out" &
pids+=($!)
deadline=$((SECONDS + 15))
until [[ -s $work/streamer.out ]]; do
    ((SECONDS < deadline)) || fail "the streamer did not come up"
    sleep 0.1
done
stream_port=$(head -1 "$work/streamer.out")
setprop "DEVICE_PORT.PORT=$stream_port" "CONNECTION.CONNECT=On"
wait_count "No ADC answers on $stream_port" 1
wait_for CONNECTION._STATE Alert
[[ $(getprop CONNECTION.CONNECT) == Off ]] || fail "connected to a port that streams bytes"

echo "Connect and read"
# Commands: handshake 1, three settings with their read-backs 2..7, the first
# poll 8; the line drops after that one.
start_sim "$work/adc" --hangup-after 8 -v
setprop "DEVICE_PORT.PORT=$work/adc" "CONNECTION.CONNECT=On"
wait_for CONNECTION.CONNECT On
wait_for ADC_ALTITUDE.ALTITUDE 45
wait_for ADC_TEMPERATURE.TEMPERATURE 25
wait_for ADC_ALTITUDE._STATE Ok

echo "Settings reach the device and are read back"
setprop "ADC_COMPENSATION.COMPENSATION=77"
wait_for ADC_COMPENSATION._STATE Ok
wait_for ADC_COMPENSATION.COMPENSATION 77
setprop "ADC_TILT.TILT=-12"
wait_for ADC_TILT._STATE Ok
wait_for ADC_TILT.TILT -12
setprop "ADC_MODE.MODE1=On"
wait_for ADC_MODE._STATE Ok
wait_for ADC_MODE.MODE1 On
wait_for ADC_COMPENSATION.COMPENSATION 77

echo "NaN, infinities and a too short polling period are refused, and nothing is sent"
# libindi's own range check lets NaN through; the driver must not.
refusals=0
for spec in ADC_COMPENSATION.COMPENSATION ADC_TILT.TILT POLLING_PERIOD.PERIOD_MS; do
    for value in nan inf -inf; do
        setprop "$spec=$value"
        refusals=$((refusals + 1))
        wait_count "refused: the value is" "$refusals"
        wait_for "${spec%%.*}._STATE" Alert
    done
done
setprop "POLLING_PERIOD.PERIOD_MS=10"
wait_count "Polling refused: the value is below" 1
wait_for ADC_COMPENSATION.COMPENSATION 77
wait_for ADC_TILT.TILT -12
wait_for POLLING_PERIOD.PERIOD_MS 60000
expect_idle "$work/adc" "after NaN and infinities"

echo "A hang-up turns the properties to Alert and disconnects, reported once"
setprop "POLLING_PERIOD.PERIOD_MS=200"
wait_for CONNECTION.CONNECT Off
wait_for CONNECTION._STATE Alert
(($(count 'name="ADC_ALTITUDE" state="Alert"') >= 1)) || fail "the readings never turned Alert"
grep -q '<delProperty device="Talvenor ADC" name="ADC_ALTITUDE"' "$work/stream.xml" ||
    fail "the readings were left defined after the loss"
sleep 1 # five polling periods: a driver still polling the dead line would say so again
(($(count "Lost the ADC") == 1)) || fail "the loss was not reported exactly once"

echo "One Connect to a live device recovers"
start_sim "$work/adc2" -v
setprop "DEVICE_PORT.PORT=$work/adc2" "CONNECTION.CONNECT=On"
wait_for CONNECTION.CONNECT On
wait_for ADC_ALTITUDE._STATE Ok
wait_for ADC_ALTITUDE.ALTITUDE 45
wait_for ADC_COMPENSATION.COMPENSATION 0

echo "A restart brings the device back to its defaults"
setprop "ADC_COMPENSATION.COMPENSATION=40"
wait_for ADC_COMPENSATION._STATE Ok
setprop "ADC_RESTART.RESTART=On"
wait_for ADC_RESTART._STATE Ok
wait_for ADC_COMPENSATION.COMPENSATION 0
wait_for ADC_COMPENSATION._STATE Ok
wait_for ADC_ALTITUDE._STATE Ok
(($(count "Lost the ADC") == 1)) || fail "the restart was reported as a loss"

echo "A saved configuration holding nan does not set the polling period"
setprop "POLLING_PERIOD.PERIOD_MS=60000"
wait_for POLLING_PERIOD._STATE Ok
setprop "CONFIG_PROCESS.CONFIG_SAVE=On"
config="$work/.indi/$dev""_config.xml"
deadline=$((SECONDS + 20))
until grep -q PERIOD_MS "$config" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "no configuration saved at $config"
    sleep 0.2
done
# As an older driver, or a hand, may have left it.
sed -z -E -i 's/(name=.PERIOD_MS.[^>]*>)[^<]*/\1\nnan\n/' "$config"
grep -q "nan" "$config" || fail "could not put nan into $config"
before=$(count "Polling refused")
setprop "CONFIG_PROCESS.CONFIG_LOAD=On"
wait_count "Polling refused" $((before + 1))
wait_for POLLING_PERIOD.PERIOD_MS 60000
sleep 1 # time for anything the load might wrongly send
expect_idle "$work/adc2" "after loading nan"

echo "Among noise of every byte value, every reading published is true"
# Every simulator here is --still: altitude 45 and temperature 25, always.
values() { # element name: every value the driver has published for it
    awk -v tag="<oneNumber name=\"$1\">" 'found { gsub(/[ \t]/, ""); print; found = 0 }
        index($0, tag) { found = 1 }' "$work/stream.xml"
}
start_sim "$work/noisy" --noise --noise-before-reply
setprop "CONNECTION.DISCONNECT=On"
wait_for CONNECTION.CONNECT Off
setprop "DEVICE_PORT.PORT=$work/noisy" "CONNECTION.CONNECT=On"
wait_for CONNECTION.CONNECT On
setprop "POLLING_PERIOD.PERIOD_MS=200"
before=$(values ALTITUDE | wc -l)
deadline=$((SECONDS + 30))
until (($(values ALTITUDE | wc -l) >= before + 15)); do
    ((SECONDS < deadline)) || fail "too few readings among the noise"
    sleep 0.2
done
for element in ALTITUDE:45 TEMPERATURE:25; do
    wrong=$(values "${element%%:*}" | awk -v want="${element#*:}" '$0 + 0 != want + 0' | sort -u)
    [[ -z $wrong ]] || fail "${element%%:*} was published as: $wrong"
done

echo "PASS"
