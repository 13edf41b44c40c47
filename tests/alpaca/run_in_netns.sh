#!/bin/sh
# Runs a test binary in a network namespace of its own, where it raises the
# loopback itself. Skipped (77) where no namespace can be made (not root, no unshare).
if ! command -v unshare >/dev/null 2>&1 || ! unshare -n true 2>/dev/null; then
    echo "no network namespace here: skipped"
    exit 77
fi
exec unshare -n "$@"
