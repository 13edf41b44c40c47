/*
 * Reads a UUID back from a small text file, or makes one and writes it there. The caller gets a
 * usable id even when writing fails, with the reason beside it as a warning.
 */
#include "unique_id.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

namespace alpaca {

UniqueIdResult loadOrCreateUniqueId(const QString& file) {
    QFile existing(file);
    if (existing.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromLatin1(existing.read(64)).trimmed();
        const QUuid uuid = QUuid::fromString(text);
        // Text that does not parse gives a null UUID, so an empty or damaged file is overwritten
        // below.
        if (!uuid.isNull()) {
            return {uuid.toString(QUuid::WithoutBraces), {}};
        }
    }
    // 122 random bits: far beyond the 48 the API asks for.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The file is replaced only at commit(), so a failed write leaves the old one intact.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(id.toLatin1() + '\n') < 0 || !out.commit()) {
        return {id, QStringLiteral("cannot keep the UniqueID in %1 (%2): clients will see a new "
                                   "device after a restart")
                        .arg(file, out.errorString())};
    }
    return {id, {}};
}

QString uniqueIdFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/adc-alpaca/unique-id");
}

} // namespace alpaca
