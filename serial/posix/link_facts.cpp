#include "link_facts.hpp"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "port_use.hpp"
#include "sim_registry.hpp"

namespace adc::serial {

namespace {

std::string& root() {
    static std::string value = "/sys";
    return value;
}

// The latency timer ftdi_sio shows: milliseconds, 1 to 255.
std::optional<int> latencyTimerMs(const std::string& deviceDir) {
    const std::string text = readProcFile(deviceDir + "/latency_timer");
    int ms = 0;
    const char* end = text.data() + text.size();
    while (end > text.data() && std::isspace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    const auto [stop, ec] = std::from_chars(text.data(), end, ms);
    if (text.empty() || ec != std::errc{} || stop != end || ms < 1 || ms > 255) {
        return std::nullopt;
    }
    return ms;
}

// QEMU's emulated USB serial adapter (its FT232) hands the guest whatever its
// host side has, as fast as the guest asks: no line paces it. Its USB device,
// a few folders above the tty, names QEMU as its maker.
bool emulatedAdapter(std::string device) {
    for (int up = 0; up < 4; ++up) {
        const std::string maker = readProcFile(device + "/manufacturer");
        if (!maker.empty()) {
            return maker.rfind("QEMU", 0) == 0;
        }
        const auto slash = device.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            break;
        }
        device.resize(slash);
    }
    return false;
}

} // namespace

std::string sysfsRoot() {
    return root();
}

void setSysfsRootForTests(const std::string& value) {
    root() = value;
}

LinkFacts linkFactsOf(int fd) {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        return {};
    }
    if (S_ISSOCK(st.st_mode)) {
        return {LinkKind::Network, microseconds{0}};
    }
    if (!S_ISCHR(st.st_mode)) {
        return {};
    }
    if (isPtySlave(st.st_rdev)) {
        return {LinkKind::PseudoTerminal, milliseconds(simreg::simulatorSplitMs(st.st_rdev))};
    }
    const std::string charDir = root() + "/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                std::to_string(minor(st.st_rdev));
    char resolved[PATH_MAX];
    if (::realpath((charDir + "/device").c_str(), resolved) == nullptr) {
        // A tty with no device behind it in sysfs: nothing to go by.
        return {};
    }
    const std::string_view device(resolved);
    if (device.find("/usb") == std::string_view::npos) {
        return {LinkKind::Uart, microseconds{0}, true};
    }
    const bool paced = !emulatedAdapter(resolved);
    if (const auto ms = latencyTimerMs(resolved)) {
        return {LinkKind::UsbAdapter, milliseconds(*ms), paced};
    }
    return {LinkKind::UsbAdapter, milliseconds(16), paced};
}

} // namespace adc::serial
