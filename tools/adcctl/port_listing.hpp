// 'adcctl list': what the system offers as serial ports, then the simulators.
#pragma once

namespace adcctl {

// Prints the lines to stdout; returns the exit code.
int listPorts();

} // namespace adcctl
