#!/bin/sh
# Runs a test binary in a network namespace of its own with only loopback up.
# Skipped (77) where no namespace can be made (not root, no unshare).
if ! command -v unshare >/dev/null 2>&1 || ! unshare -n true 2>/dev/null; then
    echo "no network namespace here: skipped"
    exit 77
fi
exec unshare -n sh -c 'ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null; exec "$@"' sh "$@"
