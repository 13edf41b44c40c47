#!/usr/bin/env bash
# Stands in for qemu-system-x86_64 on a machine whose /dev/kvm cannot boot a
# guest (a nested KVM where QEMU starts and the guest never prints a line), to
# try scripts/usb-rig's choice on a machine without KVM:
#
#   touch /tmp/kvm   # a /dev/kvm this user may open
#   ADC_USB_RIG_QEMU=$PWD/tests/usb-rig/kvm_that_hangs.sh ADC_USB_RIG_KVM_DEVICE=/tmp/kvm scripts/usb-rig
#   ADC_USB_RIG_QEMU=$PWD/tests/usb-rig/kvm_that_hangs.sh ADC_USB_RIG_ACCEL=kvm scripts/usb-rig
#
# Under -accel kvm, QEMU starts with its CPU stopped (-S): its monitor answers,
# its console stays empty for ever. Any other accelerator passes through.
args=()
while (($# > 0)); do
    if [[ $1 == -accel && ${2:-} == kvm ]]; then
        args+=(-accel tcg -S)
        shift 2
    else
        args+=("$1")
        shift
    fi
done
exec qemu-system-x86_64 "${args[@]}"
