/*
 * Joins the rows of all found ports into one text, so that one write decides the exit code.
 */
#include "port_listing.hpp"

#include "output.hpp"
#include "port_discovery.hpp"
#include "port_rows.hpp"

namespace adcctl {

int listPorts() {
    std::string out;
    for (const adc::serial::FoundPort& port : adc::serial::findPorts()) {
        out += portRowLine(rowFor(port)) + '\n';
    }
    return printOrFail(out);
}

} // namespace adcctl
