/*
 * Turns the text files under /proc into counters that can be subtracted. readCounters lists a
 * process's threads and has readThread parse three files for each; difference pairs two such
 * snapshots by thread id, and sum folds the result into one total. Nothing is kept between calls.
 * A thread may end after it was listed, and the numbers that can then no longer be read stay 0.
 */
#include "proc_stats.hpp"

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace adc::bench {

namespace {

std::string procDir(pid_t pid) {
    return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

// Matching at the start of the line keeps "voluntary_ctxt_switches" from hitting the
// "nonvoluntary_ctxt_switches" line. stoull skips the blanks before the number; an absent field
// gives 0.
std::uint64_t statusNumber(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    const std::string key = field + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stoull(line.substr(key.size()));
        }
    }
    return 0;
}

ThreadCounters readThread(const std::string& dir) {
    ThreadCounters t;
    std::ifstream(dir + "/comm") >> t.name;
    std::uint64_t waitNs = 0;
    // The kernel writes run time, wait time and timeslices in that order; waitNs is read only to
    // reach the third.
    std::ifstream(dir + "/schedstat") >> t.cpuNs >> waitNs >> t.timeslices;
    t.voluntary = statusNumber(dir + "/status", "voluntary_ctxt_switches");
    t.involuntary = statusNumber(dir + "/status", "nonvoluntary_ctxt_switches");
    return t;
}

void add(ThreadCounters& into, const ThreadCounters& t) {
    into.cpuNs += t.cpuNs;
    into.timeslices += t.timeslices;
    into.voluntary += t.voluntary;
    into.involuntary += t.involuntary;
}

} // namespace

ThreadCounters sum(const std::vector<ThreadCounters>& threads) {
    ThreadCounters total;
    total.name = "all threads";
    for (const auto& t : threads) {
        add(total, t);
    }
    return total;
}

ProcessCounters readCounters(pid_t pid) {
    ProcessCounters counters;
    const std::string tasks = procDir(pid) + "/task";
    for (const auto& tid : entries(tasks)) {
        counters.tids.push_back(std::stoi(tid));
        counters.threads.push_back(readThread(tasks + "/" + tid));
    }
    return counters;
}

long statusKb(pid_t pid, const std::string& field) {
    std::ifstream in(procDir(pid) + "/status");
    std::string line;
    const std::string key = field + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

int openFdCount(pid_t pid) {
    // opendir holds one descriptor of its own while listing /proc/self/fd.
    const auto n = static_cast<int>(entries(procDir(pid) + "/fd").size());
    // With descriptors 0, 1 and 2 open the listing has four names, giving 3. For another pid the
    // listing descriptor is the caller's, so nothing is taken off.
    return pid == 0 ? n - 1 : n;
}

std::vector<ThreadCounters> difference(const ProcessCounters& before,
                                       const ProcessCounters& after) {
    std::vector<ThreadCounters> diff;
    for (std::size_t i = 0; i < after.tids.size(); ++i) {
        ThreadCounters t = after.threads[i];
        // Positions shift when a thread ends: with ids 10, 11, 12 before and 10, 12 after, index 1
        // must pair with index 2.
        const auto it = std::find(before.tids.begin(), before.tids.end(), after.tids[i]);
        if (it != before.tids.end()) {
            const auto& b = before.threads[static_cast<std::size_t>(it - before.tids.begin())];
            t.cpuNs -= b.cpuNs;
            t.timeslices -= b.timeslices;
            t.voluntary -= b.voluntary;
            t.involuntary -= b.involuntary;
        }
        diff.push_back(t);
    }
    return diff;
}

} // namespace adc::bench
