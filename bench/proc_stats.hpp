// What the kernel counts for a process, read from /proc: CPU, switches, memory, descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace adc::bench {

struct ThreadCounters {
    std::string name;
    std::uint64_t cpuNs = 0;       // schedstat: time on a CPU
    std::uint64_t timeslices = 0;  // schedstat: times put on a CPU
    std::uint64_t voluntary = 0;   // switches the thread asked for, i.e. went to sleep
    std::uint64_t involuntary = 0; // switches forced on it
};

struct ProcessCounters {
    std::vector<ThreadCounters> threads; // by thread id, as listed in /proc/<pid>/task
    std::vector<int> tids;
};

// pid 0 means this process.
ProcessCounters readCounters(pid_t pid);

// A "kB" field of /proc/<pid>/status such as "VmRSS" or "VmHWM"; -1 when absent.
long statusKb(pid_t pid, const std::string& field);

// Entries of /proc/<pid>/fd, the descriptor used to list them not included.
int openFdCount(pid_t pid);

// after - before, one entry per thread alive at `after`; a thread that started
// in between counts in full, one that ended in between is not seen.
std::vector<ThreadCounters> difference(const ProcessCounters& before, const ProcessCounters& after);

ThreadCounters sum(const std::vector<ThreadCounters>& threads);

} // namespace adc::bench
