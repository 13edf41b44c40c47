# The panel on an X server inside the guest (Xvfb), with the adapter pulled
# during AutoRefresh and plugged back. Sourced by guest.sh.
Xvfb :5 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
if wait_until 60 test -S /tmp/.X11-unix/X5; then
    lines_before=$(wc -l <"$checks")
    DISPLAY=:5 QT_QPA_PLATFORM=xcb "$RIG_BUILD/tests/usb-rig/panel_unplug_probe" ttyUSB0 \
        "printf 'device_del ftdi\n' >&7" \
        "printf 'device_add usb-serial,id=ftdi,bus=xhci.0,chardev=ftdi,serial=ADC0001\n' >&7" \
        2>"$work/panel.err" | while read -r outcome rest; do
        [[ $outcome == PASS || $outcome == FAIL ]] && record "$outcome" "${rest%%: *}" "${rest#*: }"
    done
    if (($(wc -l <"$checks") - lines_before < 5)); then
        fail panel "the probe ended early: $(tail -n 5 "$work/panel.err" | tr '\n' '|')"
    fi
    wait_until 60 adapter_back || fail "panel replug: Open and Read" "the adapter did not come back"
else
    fail panel "Xvfb did not start: $(tail -n 3 "$work/xvfb.log" | tr '\n' '|')"
fi
