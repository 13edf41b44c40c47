// What carries an open port's bytes, asked of the kernel, so that readers
// know how long the line's quiet after a reply must be.
#pragma once

#include <string>

#include "link_quiet.hpp"

namespace adc::serial {

// For an open descriptor: a socket is the network; a pseudo-terminal is a
// simulator or a relay (with the gap a running adc-sim declares for it); a
// tty whose device sits on USB is an adapter, with the latency timer the
// ftdi_sio driver shows in sysfs, else the FTDI default; any other tty is a
// UART. What cannot be told is taken for an adapter at 16 ms.
LinkFacts linkFactsOf(int fd);

// The sysfs folder of a character device, for tests: /sys/dev/char/MAJ:MIN.
std::string sysfsRoot();
void setSysfsRootForTests(const std::string& root);

} // namespace adc::serial
