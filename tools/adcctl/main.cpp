// adcctl: reads and sets the ADC from the command line, for scripts and logs.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "device_session.hpp"
#include "help_text.hpp"
#include "port_listing.hpp"
#include "request.hpp"
#include "signal_watch.hpp"

namespace {

int runOnDevice(const adcctl::Request& request, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    adcctl::SignalWatch signalWatch;
    if (!signalWatch.isValid()) {
        std::perror("adcctl: signalfd");
        return static_cast<int>(adcctl::ExitCode::Failure);
    }
    adcctl::DeviceSession session(request);
    QObject::connect(&signalWatch, &adcctl::SignalWatch::exitRequested, &session,
                     &adcctl::DeviceSession::interrupt);
    QObject::connect(&session, &adcctl::DeviceSession::finished, &app,
                     [](int code) { QCoreApplication::exit(code); });
    // Started from inside the loop, so that an early finish can end it.
    QMetaObject::invokeMethod(&session, &adcctl::DeviceSession::start, Qt::QueuedConnection);
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const adcctl::ParsedRequest parsed = adcctl::parseArguments(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "adcctl: %s\n%s", parsed.error.c_str(),
                     adcctl::usageSynopsis().c_str());
        return static_cast<int>(adcctl::ExitCode::Usage);
    }
    const adcctl::Request& request = parsed.request;
    switch (request.command) {
    case adcctl::Command::Help:
        std::fputs(adcctl::helpText().c_str(), stdout);
        return 0;
    case adcctl::Command::Version:
        std::puts("adcctl " ADCCTL_VERSION);
        return 0;
    case adcctl::Command::List: {
        QCoreApplication app(argc, argv);
        return adcctl::listPorts();
    }
    default:
        break;
    }
    // A reader of our output that goes away must not kill us with the port open.
    std::signal(SIGPIPE, SIG_IGN);
    if (!adcctl::blockExitSignals()) {
        std::perror("adcctl: sigprocmask");
        return static_cast<int>(adcctl::ExitCode::Failure);
    }
    return runOnDevice(request, argc, argv);
}
