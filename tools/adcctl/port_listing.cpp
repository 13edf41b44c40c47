#include "port_listing.hpp"

#include <QSerialPortInfo>
#include <cstdio>

#include "exit_codes.hpp"
#include "port_rows.hpp"

#ifdef ADCCTL_WITH_SIMULATORS
#include "sim_registry.hpp"
#endif

namespace adcctl {

namespace {

PortRow rowFor(const QSerialPortInfo& info) {
    PortRow row;
    row.path = info.systemLocation().toStdString();
    row.description = info.description().toStdString();
    row.manufacturer = info.manufacturer().toStdString();
    if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
        row.vendorId = info.vendorIdentifier();
        row.productId = info.productIdentifier();
    }
    return row;
}

} // namespace

int listPorts() {
    std::string out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        out += portRowLine(rowFor(info)) + '\n';
    }
#ifdef ADCCTL_WITH_SIMULATORS
    for (const auto& simulator : adc::simreg::liveSimulators()) {
        out += portRowLine(simulatorRow(simulator.pid, simulator.port)) + '\n';
    }
#endif
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fputs("adcctl: cannot write the output\n", stderr);
        return static_cast<int>(ExitCode::Failure);
    }
    return static_cast<int>(ExitCode::Ok);
}

} // namespace adcctl
