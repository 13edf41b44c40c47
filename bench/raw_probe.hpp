// The parts of a round trip that are not the window's: the terminal and simulator
// on their own, and how late this machine wakes a thread from a plain sleep.
#pragma once

#include <string>
#include <vector>

namespace adc::bench {

// Milliseconds from writing ":GetAl#" to holding all 10 reply bytes, one per
// read, over a raw terminal opened on port. Empty when the port cannot be opened;
// a read with no whole reply within a second is left out.
std::vector<double> rawTurnarounds(const std::string& port, int count);

// Milliseconds past ms that each of count plain sleeps of ms took: the lateness
// any timer on this machine has, whatever program sets it.
std::vector<double> sleepOvershoots(int ms, int count);

} // namespace adc::bench
