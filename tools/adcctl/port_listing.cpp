#include "port_listing.hpp"

#include <cstdio>

#include "exit_codes.hpp"
#include "port_discovery.hpp"
#include "port_rows.hpp"

namespace adcctl {

int listPorts() {
    std::string out;
    for (const adc::serial::FoundPort& port : adc::serial::findPorts()) {
        out += portRowLine(rowFor(port)) + '\n';
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fputs("adcctl: cannot write the output\n", stderr);
        return static_cast<int>(ExitCode::Failure);
    }
    return static_cast<int>(ExitCode::Ok);
}

} // namespace adcctl
