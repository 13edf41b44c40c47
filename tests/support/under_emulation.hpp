#pragma once

#include <cstdlib>
#include <string_view>

// Set by scripts/test-cross, which runs these tests for another architecture
// under qemu-user: a test that meets one of the emulator's own limits (listed
// in docs/arm64.md) leaves out only the part that cannot run there.
inline bool underQemuUser() {
    const char* value = std::getenv("ADC_UNDER_QEMU");
    return value != nullptr && std::string_view(value) == "1";
}
