# indi_adc with the adapter pulled while it polls, then plugged back and
# connected again. Sourced by guest.sh after indi_checks.sh. A dead line makes
# the driver disconnect itself: CONNECTION turns Off with Alert after one error
# message, so a client is never told it is connected to nothing.
# While a program still holds a pulled adapter's tty, the kernel keeps its
# number and the adapter comes back under the next one (ttyUSB1): coming back
# as ttyUSB0 shows the driver let go of the dead port.
if prop_is 5 CONNECTION.CONNECT Off && setprop "DEVICE_PORT.PORT=$by_id" "CONNECTION.CONNECT=On" &&
    prop_is 30 ADC_ALTITUDE._STATE Ok; then
    errors_before=$(errors)
    messages_before=$(message_count)
    begin=$(now_ms)
    unplug ftdi
    if prop_is 30 CONNECTION.CONNECT Off; then
        off_ms=$(($(now_ms) - begin))
        sleep 5 # nothing more may be said once it has disconnected
        new_errors=$(($(errors) - errors_before))
        state=$(getprop CONNECTION._STATE)
        [[ $new_errors == 1 && $state == Alert ]]
        verdict "indi unplug" $? "CONNECTION Off ($state) within $off_ms ms of device_del, $new_errors error message(s); messages: $(messages_from "$messages_before")"
    else
        fail "indi unplug" "CONNECTION is $(getprop CONNECTION.CONNECT) ($(getprop CONNECTION._STATE)) 30 s after the unplug"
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
    [[ $node == /dev/ttyUSB0 ]] && setprop "CONNECTION.CONNECT=On" && prop_is 30 CONNECTION.CONNECT On &&
        prop_is 30 ADC_ALTITUDE._STATE Ok && prop_is 10 ADC_ALTITUDE.ALTITUDE 45
    verdict "indi replug: Connect" $? "back as $node; CONNECTION $(getprop CONNECTION.CONNECT) $(getprop CONNECTION._STATE), altitude $(getprop ADC_ALTITUDE.ALTITUDE) $(getprop ADC_ALTITUDE._STATE)"
    setprop "CONNECTION.DISCONNECT=On"
else
    fail "indi replug: Connect" "no ${by_id##*/} within 60 s of device_add"
fi
