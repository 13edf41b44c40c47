// Reading a small file the server keeps (its UniqueID) without following a
// symbolic link, blocking on a FIFO or trusting a file another user put
// there. Each platform does it its own way.
#pragma once

#include <QByteArray>
#include <QString>

namespace alpaca {

struct StateFileRead {
    enum class Kind {
        Read,         // bytes holds up to the limit and one byte more
        Missing,      // nothing by that name
        SymbolicLink, // a link, never followed
        NotAFile,     // a folder, FIFO, device or socket
        Foreign,      // a file of another user's
        Unreadable,   // it could not be read: problem says why
    };
    Kind kind = Kind::Missing;
    QByteArray bytes;
    QString problem;
};

StateFileRead readStateFile(const QString& path, qint64 limit);

} // namespace alpaca
