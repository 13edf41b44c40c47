// adcctl-full: the whole of adcctl on Qt, started by adcctl itself for what
// its quick front does not take.
#include <QCoreApplication>
#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <vector>

#include "device_session.hpp"
#include "output.hpp"
#include "output_watch.hpp"
#include "plain_answers.hpp"
#include "port_listing.hpp"
#include "request.hpp"
#include "signal_watch.hpp"

namespace {

int runOnDevice(const adcctl::Request& request, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    adcctl::SignalWatch signalWatch;
    if (!signalWatch.isValid()) {
        adcctl::reportError("cannot watch for signals (signalfd failed)");
        return static_cast<int>(adcctl::ExitCode::Failure);
    }
    adcctl::DeviceSession session(request);
    adcctl::OutputWatch outputWatch;
    QObject::connect(&signalWatch, &adcctl::SignalWatch::exitRequested, &session,
                     &adcctl::DeviceSession::interrupt);
    QObject::connect(&outputWatch, &adcctl::OutputWatch::readerGone, &session,
                     &adcctl::DeviceSession::outputClosed);
    QObject::connect(&session, &adcctl::DeviceSession::finished, &app,
                     [](int code) { QCoreApplication::exit(code); });
    // Started from inside the loop, so that an early finish can end it.
    QMetaObject::invokeMethod(&session, &adcctl::DeviceSession::start, Qt::QueuedConnection);
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    // Under the name people typed: another program finding the port in use
    // says "in use by adcctl", which is what they know.
    ::prctl(PR_SET_NAME, "adcctl");
    // A reader of our output that goes away must not kill us with the port
    // open; a failed write says so instead.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const adcctl::ParsedRequest parsed = adcctl::parseArguments(args);
    if (const auto answered = adcctl::answerWithoutPort(parsed)) {
        return *answered;
    }
    const adcctl::Request& request = parsed.request;
    if (request.command == adcctl::Command::List) {
        QCoreApplication app(argc, argv);
        return adcctl::listPorts();
    }
    if (!adcctl::blockExitSignals()) {
        adcctl::reportError("cannot hold back signals (sigprocmask failed)");
        return static_cast<int>(adcctl::ExitCode::Failure);
    }
    return runOnDevice(request, argc, argv);
}
