// The device's side of a round trip on its own: how long a status query takes to
// come back over the terminal when nothing waits for silence, so that the rest of
// a window's round trip can be told apart from it.
#pragma once

#include <string>
#include <vector>

namespace adc::bench {

// Milliseconds from writing ":GetAl#" to holding all 10 reply bytes, one per
// read, over a raw terminal opened on port. Empty when the port cannot be opened;
// a read with no whole reply within a second is left out.
std::vector<double> rawTurnarounds(const std::string& port, int count);

} // namespace adc::bench
