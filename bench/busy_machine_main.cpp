// bench_busy_machine [--processes N] [--descriptors M] [--runs R] [--port PORT]
//                    [--adcctl PATH]
//
// What the programs pay before they talk to the ADC, on an idle machine and
// on a busy one: the look for another user of the port (port_use, which every
// program asks), indi_adc's check at Connect, the panel's Open (its link's
// StartComm and StopComm), and `adcctl status` as a whole process beside the
// six-line pyserial script (bench/pyserial_status.py), A B A B, so that both
// see the same machine. The busy machine is this one with N more processes
// (1,000 by default) holding M descriptors between them (20,000: pipes, files,
// /dev/null), started by this program, so they are the measured programs'
// nearest family: the worst case for a look that walks the family first. They
// end with it, or on their own after ten minutes.
//
// Against adc-sim --still on a pseudo-terminal unless --port names the ADC's
// port. Each figure is printed with the line's floor beside it: the quiet
// after a reply on this link. Prints figures; judges nothing.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_args.hpp"
#include "child_process.hpp"
#include "link_facts.hpp"
#include "link_quiet.hpp"
#include "port_link.hpp"
#include "port_opener.hpp"
#include "port_use.hpp"
#include "stats.hpp"
#ifdef ADC_BENCH_INDI
#include "port_check.hpp"
#endif

extern char** environ;

using namespace adc::bench;
using Clock = std::chrono::steady_clock;

namespace {

int failures = 0; // runs that did not end well: the exit status says so

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Wall time of one whole process, from spawning to its end, output thrown away.
double runMs(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    std::vector<std::string> store = command;
    for (auto& a : store) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_busy_machine: %s failed\n", command[0].c_str());
        ++failures;
        return -1;
    }
    return msSince(start);
}

// N processes holding M descriptors between them, each waiting to be ended.
class BusyMachine {
public:
    BusyMachine(int processes, int descriptors) {
        const std::string file = programPath("bench_busy_machine"); // a file to hold open
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        const pid_t parent = getpid();
        for (int i = 0; i < processes; ++i) {
            const int mine = descriptors / processes + (i < descriptors % processes ? 1 : 0);
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) {
                    _exit(0);
                }
                alarm(600);
                int held = 0;
                while (held < mine) {
                    int p[2];
                    if (held % 3 == 2 && held + 2 <= mine && pipe(p) == 0) {
                        held += 2;
                    } else if (open(held % 3 == 0 ? file.c_str() : "/dev/null", O_RDONLY) >= 0) {
                        ++held;
                    } else {
                        break;
                    }
                }
                close(ready[0]);
                (void)!write(ready[1], "r", 1);
                close(ready[1]);
                pause();
                _exit(0);
            }
            if (pid > 0) {
                children_.push_back(pid);
            }
        }
        close(ready[1]);
        char c;
        for (std::size_t got = 0; got < children_.size() && read(ready[0], &c, 1) == 1; ++got) {
        }
        close(ready[0]);
    }
    ~BusyMachine() {
        for (const pid_t pid : children_) {
            kill(pid, SIGKILL);
        }
        for (const pid_t pid : children_) {
            waitpid(pid, nullptr, 0);
        }
    }
    std::size_t processes() const { return children_.size(); }

private:
    std::vector<pid_t> children_;
};

int processesOnMachine() {
    int count = 0;
    if (DIR* dir = opendir("/proc")) {
        while (const dirent* e = readdir(dir)) {
            count += e->d_name[0] >= '1' && e->d_name[0] <= '9';
        }
        closedir(dir);
    }
    return count;
}

struct Figures {
    double checkMs = 0, indiMs = 0, openMs = 0, adcctlMs = 0, scriptMs = 0, ratio = 0;
    int processes = 0;
};

Figures measure(const std::string& port, int runs, const std::string& adcctl, bool pyserial) {
    Figures f;
    f.processes = processesOnMachine();
    std::vector<double> check, indi, open, ctl, script, ratio;
    for (int i = 0; i < runs + 1; ++i) {
        auto start = Clock::now();
        adc::serial::findPortUse(port);
        const double c = msSince(start);
#ifdef ADC_BENCH_INDI
        start = Clock::now();
        {
            adc::serial::DeviceHold hold;
            adc::indi::portRefusal(port, &hold);
        }
        const double n = msSince(start);
#else
        const double n = 0;
#endif
        adc::serial::PortLink link;
        link.CommName = QString::fromStdString(port);
        start = Clock::now();
        try {
            link.StartComm();
            link.StopComm();
        } catch (const adc::serial::OpenError& e) {
            std::fprintf(stderr, "bench_busy_machine: %s\n", e.what());
            ++failures;
        }
        const double o = msSince(start);
        const double a = runMs({adcctl, "-p", port, "status"});
        const double s =
            pyserial ? runMs({"/usr/bin/python3", ADC_BENCH_SOURCE_DIR "/pyserial_status.py", port})
                     : 0;
        if (i == 0) {
            continue; // the warm-up: libraries into the page cache
        }
        check.push_back(c);
        indi.push_back(n);
        open.push_back(o);
        ctl.push_back(a);
        script.push_back(s);
        ratio.push_back(s > 0 ? a / s : 0);
    }
    f.checkMs = median(check);
    f.indiMs = median(indi);
    f.openMs = median(open);
    f.adcctlMs = median(ctl);
    f.scriptMs = median(script);
    f.ratio = median(ratio);
    return f;
}

void print(const char* machine, const Figures& f, double floorMs, bool pyserial) {
    std::printf("%s machine, %d processes:\n", machine, f.processes);
    std::printf("  port_use look      %7.3f ms\n", f.checkMs);
#ifdef ADC_BENCH_INDI
    std::printf("  indi_adc's check   %7.3f ms (portRefusal at Connect)\n", f.indiMs);
#endif
    std::printf("  panel's Open       %7.3f ms (StartComm + StopComm)\n", f.openMs);
    std::printf("  adcctl status      %7.2f ms, %.2f ms above the floor of %.2f ms\n", f.adcctlMs,
                f.adcctlMs - floorMs, floorMs);
    if (pyserial) {
        std::printf("  pyserial script    %7.2f ms; adcctl / script, median of pairs %.2f\n",
                    f.scriptMs, f.ratio);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int processes = static_cast<int>(numberOption(argc, argv, "--processes", 1000));
    const int descriptors = static_cast<int>(numberOption(argc, argv, "--descriptors", 20000));
    const int runs = static_cast<int>(numberOption(argc, argv, "--runs", 30));
    std::string port;
    std::string adcctl = ADC_BENCH_ADCCTL;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--port") {
            port = argv[i + 1];
        } else if (std::string(argv[i]) == "--adcctl") {
            adcctl = argv[i + 1]; // another build, to compare with
        }
    }
    const bool pyserial = access("/usr/bin/python3", X_OK) == 0 &&
                          runMs({"/usr/bin/python3", "-I", "-c", "import serial"}) >= 0;
    failures = 0; // no pyserial is no failure: the script is then left out
    std::optional<Sim> sim;
    if (port.empty()) {
        sim.emplace(std::vector<std::string>{"--still"});
        port = sim->port();
    }
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const double floorMs = std::chrono::duration<double, std::milli>(
                               adc::quietAfterReply(adc::serial::linkFactsOf(fd)))
                               .count();
    ::close(fd);

    const Figures idle = measure(port, runs, adcctl, pyserial);
    Figures busy;
    {
        const BusyMachine machine(processes, descriptors);
        busy = measure(port, runs, adcctl, pyserial);
        std::printf("(%zu processes started, %d descriptors between them)\n", machine.processes(),
                    descriptors);
    }
    std::printf("medians of %d runs each, on %s\n", runs, port.c_str());
    print("idle", idle, floorMs, pyserial);
    print("busy", busy, floorMs, pyserial);
    printInfo("port_use look, busy - idle", fixed(busy.checkMs - idle.checkMs, 3) + " ms");
    printInfo("adcctl status above the floor, idle / busy",
              fixed(idle.adcctlMs - floorMs, 2) + " / " + fixed(busy.adcctlMs - floorMs, 2) +
                  " ms");
    return failures == 0 ? 0 : 1;
}
