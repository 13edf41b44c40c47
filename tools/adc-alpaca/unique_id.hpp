// The server's UniqueID for the management API: made once, kept in the
// user's configuration folder (on Windows under AppData), the same across
// restarts, so that ASCOM's chooser keeps recognising the device.
#pragma once

#include <QString>

namespace alpaca {

struct UniqueIdResult {
    QString id;
    QString warning; // non-empty when it could not be kept for the next start
};

// The id stored in `file`, or a new one, stored there.
UniqueIdResult loadOrCreateUniqueId(const QString& file);

// Where it is kept: adc-alpaca/unique-id in the configuration folder.
QString uniqueIdFile();

} // namespace alpaca
