// The look for a program that holds a terminal open without any lock file or
// TIOCEXCL (screen, a script, `exec 3<>/dev/ttyUSB0` in a shell), in what it
// costs bounded whatever runs on the machine.
//
// Linux keeps no list of who has a file open: the only way to find such a
// holder is to read processes' descriptor tables in /proc, and reading them
// all grows with every process and descriptor on the machine (a browser alone
// can hold 20,000). So the look goes outwards from this process through its
// family, nearest first: its own children, then its parent and the parent's
// other descendants, then the grandparent's, and so on up to the first
// process. A program that holds the port is most often started beside the
// one that wants it: from the same shell or script, in another tab of the
// same terminal, in another session of the same ssh server, under the same
// service manager. The look stops once it has spent its budget of processes
// and descriptors, and then says it did not finish; a process whose table
// alone is larger than what is left is passed over, and the look goes on.
//
// /proc/locks would name a program that flocks the device whatever the
// budget, but reading it takes the kernel's lock table for writing, which
// waits out an RCU grace period: 20 to 40 ms on a busy machine.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

#include "port_use.hpp"

namespace adc::serial {

struct LookBudget {
    int processes = 16; // processes looked at: their children and descriptors
    int entries = 128;  // descriptors read, and threads asked for their children
};

struct HolderLook {
    std::optional<PortUser> holder;
    bool finished = true; // every process of the family was looked at
    int processes = 0;    // what the look took of its budget
    int entries = 0;
};

// Looks for a process other than `self` that holds the terminal `device`
// open. A process that also holds the master side of that pseudo-terminal is
// its far end (the simulator, socat), not a second user of it.
HolderLook lookForHolder(dev_t device, long self, const LookBudget& budget = {},
                         const std::string& procRoot = "/proc");

} // namespace adc::serial
