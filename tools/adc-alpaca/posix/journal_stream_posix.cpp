// systemd sets JOURNAL_STREAM to the device and inode of the stream it
// connects to the journal; a child whose stderr went elsewhere inherits the
// variable, so the stream itself is compared.
#include "server_log.hpp"

#include <QByteArray>
#include <QList>
#include <sys/stat.h>

namespace alpaca {

bool stderrIsJournal() {
    const QList<QByteArray> parts = qgetenv("JOURNAL_STREAM").split(':');
    struct stat st {};
    if (parts.size() != 2 || ::fstat(2, &st) != 0) {
        return false;
    }
    bool devOk = false, inoOk = false;
    const qulonglong dev = parts[0].toULongLong(&devOk);
    const qulonglong ino = parts[1].toULongLong(&inoOk);
    return devOk && inoOk && st.st_dev == dev && st.st_ino == ino;
}

} // namespace alpaca
