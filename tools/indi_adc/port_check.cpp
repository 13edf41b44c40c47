#include "port_check.hpp"

#include <sys/stat.h>

#include "port_use.hpp"

namespace adc::indi {

std::optional<std::string> portRefusal(const std::string& port, adc::serial::DeviceHold* hold) {
    struct stat info {};
    if (::stat(port.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
        return std::nullopt; // libindi's own open says what is wrong with it
    }
    using adc::serial::PortUseKind;
    const auto use = adc::serial::findPortUse(port, hold);
    const std::string user = adc::serial::describePortUser(use.user);
    switch (use.kind) {
    case PortUseKind::SessionTerminal:
        return "it is a terminal in use by " + user + ", not a serial port; nothing was sent to it";
    case PortUseKind::HeldElsewhere:
        return "it is in use by " + user + ", which holds it open; close it and try again";
    case PortUseKind::Free:
        break;
    }
    return std::nullopt;
}

} // namespace adc::indi
