#include "port_rows.hpp"

#include <cstdio>

#include "printable.hpp"

namespace adcctl {

namespace {

// Tabs or line breaks inside a field would shift every later column, and an
// escape sequence in a name would reach the terminal.
std::string field(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    return out.empty() ? "-" : adc::printable(out);
}

} // namespace

std::string portRowLine(const PortRow& row) {
    std::string ids = "-";
    if (row.vendorId && row.productId) {
        char text[16];
        std::snprintf(text, sizeof text, "%04x:%04x", static_cast<unsigned>(*row.vendorId),
                      static_cast<unsigned>(*row.productId));
        ids = text;
    }
    return field(row.path) + '\t' + field(row.description) + '\t' + field(row.manufacturer) + '\t' +
           ids;
}

PortRow simulatorRow(long pid, const std::string& port) {
    return {port, "simulator (adc-sim, pid " + std::to_string(pid) + ")", {}, {}, {}};
}

PortRow rowFor(const adc::serial::FoundPort& port) {
    if (port.isSimulator()) {
        return simulatorRow(port.simulatorPid, port.location.toStdString());
    }
    return {port.location.toStdString(), port.description.toStdString(),
            port.manufacturer.toStdString(), port.vendorId, port.productId};
}

} // namespace adcctl
