// Where running simulators say which port they serve, so that the panel and
// the tools can offer them. One file per simulator, named by its process id,
// holding the port path and, on a second line "split-ms N", the gap it puts
// inside its replies as a USB adapter would.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace adc::simreg {

struct SimulatorEntry {
    long pid = 0;
    std::string port; // the path clients should open
    int splitMs = 0;  // the gap inside each reply; 0: replies go out whole

    friend bool operator==(const SimulatorEntry&, const SimulatorEntry&) = default;
};

// The current user's folder, from the real user id alone: /tmp/adc-sim-<uid>.
std::string registryDirectory();

// Records this process as serving `port`. Creates the folder (0700) if needed.
// Refuses, with a reason, a folder that is a symlink, not a directory, owned by
// someone else, or open to group or others.
bool registerSimulator(const std::string& port, std::string* error, int splitMs = 0);

// Removes this process's entry.
void unregisterSimulator();

// The name a simulator runs under, as /proc/PID/comm shows it.
inline constexpr const char* kSimulatorName = "adc-sim";

// Simulators of this user that are running and serve the port their entry
// names: the process is an adc-sim of this user, and the port resolves to a
// pseudo-terminal that process holds open and this user may open. Entries
// are read without ever blocking (a FIFO, a link, a device or a huge file is
// no entry), and those that can no longer be right (bad contents, the process
// gone or something else now) are deleted. An unsafe folder gives nothing.
std::vector<SimulatorEntry> liveSimulators();

// The gap a running simulator of this user puts inside its replies on the
// pseudo-terminal with device number `device`; 0 when none serves it.
int simulatorSplitMs(dev_t device);

// Whether `pid` is a running adc-sim of this user.
bool isOurSimulator(long pid);

// Whether `port` resolves to a pseudo-terminal slave that `pid` holds open
// and this user may open.
bool servesTerminal(long pid, const std::string& port);

// The same against any folder, for tests.
bool registerSimulatorIn(const std::string& directory, long pid, const std::string& port,
                         std::string* error, int splitMs = 0);
void unregisterSimulatorIn(const std::string& directory, long pid);
std::vector<SimulatorEntry> liveSimulatorsIn(const std::string& directory);

} // namespace adc::simreg
