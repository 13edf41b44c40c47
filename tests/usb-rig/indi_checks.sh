# indi_adc under indiserver through ftdi_sio: connect, status and every setting
# read back, then disconnect for the panel. Sourced by guest.sh; leaves
# indiserver running with a watcher recording everything it publishes.
indi_dev="Talvenor ADC"
indi_port=7624
HOME=$work indiserver -v -r 0 -p "$indi_port" "$RIG_BUILD/tools/indi_adc/indi_adc" \
    >"$work/indiserver.log" 2>&1 &

getprop() { indi_getprop -p "$indi_port" -t 5 -1 "$indi_dev.$1" 2>/dev/null; }
setprop() {
    local spec
    for spec in "$@"; do
        indi_setprop -p "$indi_port" -t 5 "$indi_dev.$spec" || return 1
    done
}
# True when a property element (or _STATE) reads as expected within a time.
prop_is() { # seconds prop.element expected
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        [[ $(getprop "$2") == "$3" ]] && return 0
        sleep 0.3
    done
    return 1
}
errors() { grep -o 'message="[^"]*\[ERROR\][^"]*"' "$work/stream.xml" | wc -l; }
messages_from() { # n: the messages after the first n, joined
    grep -o 'message="[^"]*"' "$work/stream.xml" | tail -n +"$(($1 + 1))" |
        sed 's/^message="//; s/"$//' | tr '\n' '|'
}
message_count() { grep -o 'message="[^"]*"' "$work/stream.xml" | wc -l; }

if prop_is 90 CONNECTION.CONNECT Off; then
    exec 3<>"/dev/tcp/127.0.0.1/$indi_port"
    printf '<getProperties version="1.7"/>\n' >&3
    cat <&3 >"$work/stream.xml" &
    exec 3>&-
    setprop "DEVICE_AUTO_SEARCH.INDI_DISABLED=On" "POLLING_PERIOD.PERIOD_MS=1000" \
        "DEVICE_PORT.PORT=/dev/ttyUSB0" "CONNECTION.CONNECT=On"
    prop_is 30 CONNECTION.CONNECT On && prop_is 30 ADC_ALTITUDE._STATE Ok &&
        prop_is 10 ADC_ALTITUDE.ALTITUDE 45 && prop_is 10 ADC_TEMPERATURE.TEMPERATURE 25
    verdict "indi status" $? "CONNECTION $(getprop CONNECTION.CONNECT), altitude $(getprop ADC_ALTITUDE.ALTITUDE) $(getprop ADC_ALTITUDE._STATE), temperature $(getprop ADC_TEMPERATURE.TEMPERATURE)"

    setprop "ADC_COMPENSATION.COMPENSATION=77" && prop_is 30 ADC_COMPENSATION._STATE Ok &&
        prop_is 10 ADC_COMPENSATION.COMPENSATION 77 &&
        setprop "ADC_TILT.TILT=-12" && prop_is 30 ADC_TILT._STATE Ok && prop_is 10 ADC_TILT.TILT -12 &&
        setprop "ADC_MODE.MODE1=On" && prop_is 30 ADC_MODE._STATE Ok && prop_is 10 ADC_MODE.MODE1 On
    verdict "indi settings" $? "compensation $(getprop ADC_COMPENSATION.COMPENSATION) $(getprop ADC_COMPENSATION._STATE), tilt $(getprop ADC_TILT.TILT) $(getprop ADC_TILT._STATE), mode1 $(getprop ADC_MODE.MODE1) $(getprop ADC_MODE._STATE)"
    setprop "ADC_RESTART.RESTART=On" && prop_is 30 ADC_RESTART._STATE Ok &&
        prop_is 30 ADC_COMPENSATION.COMPENSATION 0 && prop_is 10 ADC_TILT.TILT 0 &&
        prop_is 10 ADC_MODE.MODE0 On
    verdict "indi restart" $? "restart $(getprop ADC_RESTART._STATE); compensation $(getprop ADC_COMPENSATION.COMPENSATION), tilt $(getprop ADC_TILT.TILT), mode0 $(getprop ADC_MODE.MODE0)"
    setprop "CONNECTION.DISCONNECT=On"
    prop_is 30 CONNECTION.CONNECT Off || fail "indi status" "the driver did not disconnect"
else
    fail "indi status" "indiserver with indi_adc did not come up: $(tail -n 3 "$work/indiserver.log" | tr '\n' '|')"
fi
