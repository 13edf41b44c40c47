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
    bool outOfDescriptors = false; // the resolver could open no file or socket
};

// Waits at most `limit`. The resolver cannot be interrupted, so a lookup still
// running then goes on by itself, and it is the only one this program has in
// flight: a later call for the same host waits for it (or takes the addresses
// it found after its caller gave up), a call for another host waits for it
// to end before starting its own. However often a slow name server is asked,
// at most one thread and its sockets wait on it.
HostLookup lookupHost(const QString& host, std::chrono::milliseconds limit);

} // namespace adc::serial
