// The server's UniqueID for the management API: one per ADC, made once and
// kept in the user's configuration folder (on Windows under AppData) under
// the port's name, the same across restarts, so that ASCOM's chooser keeps
// recognising the device, and never shared by two servers for two ports.
#pragma once

#include <QString>
#include <QStringList>

namespace alpaca {

struct UniqueIdResult {
    QString id;
    // For the log: a file replaced and why, or why the id cannot be kept.
    QStringList notes;
};

// The id kept for `port` in `folder`, or a new one, kept there. A file that
// holds no id of ours (empty, garbage, a link, another user's, unreadable)
// is replaced by a new file beside it renamed over it, never written
// through, and the notes say why.
UniqueIdResult loadOrCreateUniqueId(const QString& folder, const QString& port);

// The file's name for a port: "unique-id-" and the port as given, without
// a leading "/dev/", percent-encoded ("unique-id-ttyUSB0",
// "unique-id-tcp%3A%2F%2Fmount%3A3333").
QString uniqueIdFileName(const QString& port);

// Where the ids are kept: adc-alpaca in the configuration folder.
QString uniqueIdFolder();

} // namespace alpaca
