// A host name looked up with a limit on the wait, so that a dead name server
// cannot hold the window for the resolver's own 10 s or more.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <chrono>

namespace adc::serial {

struct HostLookup {
    QList<QHostAddress> addresses; // in the resolver's order; empty on failure
    QString error;
};

// Waits at most `limit`. A lookup still running then is left to finish on
// its own thread and its answer is dropped.
HostLookup lookupHost(const QString& host, std::chrono::milliseconds limit);

} // namespace adc::serial
