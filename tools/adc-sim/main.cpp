// adc-sim: a simulated ADC on a pseudo-terminal, for the panel, the tools and their tests.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

#include "pseudo_terminal.hpp"
#include "sim_options.hpp"
#include "sim_registry.hpp"
#include "simulator.hpp"

namespace {

// Signals arrive as readable bytes on a descriptor, so the loop can sleep in
// poll() and still end cleanly.
int exitSignalFd() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        return -1;
    }
    return signalfd(-1, &set, SFD_CLOEXEC);
}

// Undoes the registration however run() ends.
struct Registration {
    bool active = false;
    ~Registration() {
        if (active) {
            adc::simreg::unregisterSimulator();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    using namespace adc::sim;
    const std::string program = argc > 0 ? argv[0] : "adc-sim";
    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.error.c_str(),
                     usageText(program).c_str());
        return 2;
    }
    const Options& options = parsed.options;
    if (options.help) {
        std::fputs(usageText(program).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("adc-sim " ADC_SIM_VERSION "\n", stdout);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = exitSignalFd();
    if (signalFd < 0) {
        std::perror("adc-sim: signalfd");
        return 1;
    }

    PseudoTerminal terminal;
    std::string error;
    if (!terminal.open(&error)) {
        std::fprintf(stderr, "adc-sim: %s\n", error.c_str());
        return 1;
    }
    PortLink link;
    std::string port = terminal.slavePath();
    if (!options.link.empty()) {
        if (!link.make(options.link, terminal.slaveFd(), &error)) {
            std::fprintf(stderr, "adc-sim: %s\n", error.c_str());
            return 1;
        }
        port = link.absolutePath();
    }
    // Declared after the link so that it goes first: no listed entry ever
    // points at a link that is already gone.
    Registration registration;
    registration.active = adc::simreg::registerSimulator(port, &error, options.splitMs);
    if (!registration.active) {
        std::fprintf(stderr, "adc-sim: not listed for the panel: %s\n", error.c_str());
    }

    std::printf("%s\n", terminal.slavePath().c_str());
    std::fflush(stdout);

    Simulator simulator(options, terminal);
    const bool ok = simulator.run(signalFd);
    close(signalFd);
    return ok ? 0 : 1;
}
