# indi_adc with the adapter pulled while it polls, then plugged back and
# connected again. Sourced by guest.sh after indi_checks.sh. CONNECTION's state
# after the loss is printed as seen: the driver may leave it On (properties
# Alert) or turn it Off with Alert.
# While a program still holds the pulled adapter's tty, the kernel keeps its
# number: the adapter comes back under the next one (ttyUSB1). The by-id name
# follows it, so the driver uses that name here, and the node it came back as
# is printed.
if prop_is 5 CONNECTION.CONNECT Off && setprop "DEVICE_PORT.PORT=$by_id" "CONNECTION.CONNECT=On" &&
    prop_is 30 ADC_ALTITUDE._STATE Ok; then
    errors_before=$(errors)
    messages_before=$(message_count)
    begin=$(now_ms)
    unplug ftdi
    if prop_is 30 ADC_ALTITUDE._STATE Alert; then
        alert_ms=$(($(now_ms) - begin))
        sleep 5 # polls that fail after the loss must not repeat the message
        new_errors=$(($(errors) - errors_before))
        connection="CONNECT=$(getprop CONNECTION.CONNECT) state=$(getprop CONNECTION._STATE)"
        [[ $new_errors == 1 ]]
        verdict "indi unplug" $? "Alert within $alert_ms ms of device_del, $new_errors error message(s), CONNECTION $connection; messages: $(messages_from "$messages_before")"
    else
        fail "indi unplug" "ADC_ALTITUDE is $(getprop ADC_ALTITUDE._STATE) 30 s after the unplug"
    fi
else
    fail "indi unplug" "could not connect again before the unplug"
    unplug ftdi
    wait_until 30 adapter_gone
fi

wait_until 30 test ! -e "$by_id"
plug ftdi ADC0001
if wait_until 60 test -e "$by_id" && udevadm settle -t 10 >/dev/null 2>&1; then
    node=$(readlink -f "$by_id")
    if [[ $(getprop CONNECTION.CONNECT) == On ]]; then
        setprop "CONNECTION.DISCONNECT=On"
        prop_is 30 CONNECTION.CONNECT Off
    fi
    setprop "CONNECTION.CONNECT=On" && prop_is 30 CONNECTION.CONNECT On &&
        prop_is 30 ADC_ALTITUDE._STATE Ok && prop_is 10 ADC_ALTITUDE.ALTITUDE 45
    verdict "indi replug: Connect" $? "back as $node; CONNECTION $(getprop CONNECTION.CONNECT) $(getprop CONNECTION._STATE), altitude $(getprop ADC_ALTITUDE.ALTITUDE) $(getprop ADC_ALTITUDE._STATE)"
    setprop "CONNECTION.DISCONNECT=On"
else
    fail "indi replug: Connect" "no ${by_id##*/} within 60 s of device_add"
fi
