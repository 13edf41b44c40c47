#include "unique_id.hpp"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QUuid>
#include <filesystem>
#include <system_error>

#include "printable.hpp"
#include "state_file.hpp"

namespace alpaca {

namespace {

// An id and its line end; anything longer is not one of ours.
constexpr qint64 kMostBytes = 64;

// Written by earlier versions for every port alike; the first port to start
// takes it over, so that one ADC keeps the id its clients know.
const QString kSharedName = QStringLiteral("unique-id");

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

QString systemText(const std::error_code& ec) {
    return QString::fromLocal8Bit(ec.message().c_str());
}

struct Found {
    QString id;     // empty when the file holds none
    QString reason; // why not, when there is a file
};

Found readId(const QString& file) {
    const StateFileRead read = readStateFile(file, kMostBytes);
    using Kind = StateFileRead::Kind;
    switch (read.kind) {
    case Kind::Missing:
        return {};
    case Kind::SymbolicLink:
        return {{}, QStringLiteral("it is a symbolic link (its target is left alone)")};
    case Kind::NotAFile:
        return {{}, QStringLiteral("it is not a plain file")};
    case Kind::Foreign:
        return {{}, QStringLiteral("it is another user's file (%1)").arg(read.problem)};
    case Kind::Unreadable:
        return {{}, QStringLiteral("it cannot be read (%1)").arg(read.problem)};
    case Kind::Read:
        break;
    }
    if (read.bytes.trimmed().isEmpty()) {
        return {{}, QStringLiteral("it is empty")};
    }
    const QUuid uuid = QUuid::fromString(QString::fromLatin1(read.bytes).trimmed());
    if (read.bytes.size() > kMostBytes || uuid.isNull()) {
        const std::string shown = adc::printable(read.bytes.left(24).toStdString());
        return {{},
                QStringLiteral("it holds no UniqueID (\"%1%2\")")
                    .arg(QString::fromStdString(shown),
                         read.bytes.size() > 24 ? QStringLiteral("...") : QString())};
    }
    return {uuid.toString(QUuid::WithoutBraces), {}};
}

// Puts a new file holding `id` at `file`: written beside it, then moved into
// place, replacing whatever was there (a link itself, never its target), or,
// with `onlyIfMissing`, only where nothing is yet. Empty, or why it failed.
QString placeId(const QString& folder, const QString& file, const QString& id, bool onlyIfMissing,
                bool* raced) {
    QTemporaryFile temp(folder + QStringLiteral("/.unique-id-XXXXXX"));
    if (!temp.open() || temp.write(id.toLatin1() + '\n') < 0 || !temp.flush()) {
        return temp.errorString();
    }
    temp.close(); // Windows moves no file that is open; the file stays till temp goes

    std::error_code ec;
    if (onlyIfMissing) {
        std::filesystem::create_hard_link(fsPath(temp.fileName()), fsPath(file), ec);
        if (ec == std::errc::file_exists) {
            *raced = true; // another server for this port made one meanwhile
            return {};
        }
        if (!ec) {
            return {};
        }
        ec.clear(); // a file system without hard links: a rename does
    }
    std::filesystem::rename(fsPath(temp.fileName()), fsPath(file), ec);
    if (ec) {
        return systemText(ec);
    }
    temp.setAutoRemove(false);
    return {};
}

QString keepProblem(const QString& file, const QString& why) {
    return QStringLiteral("cannot keep the UniqueID in %1 (%2): clients will see a new device "
                          "after a restart")
        .arg(file, why);
}

} // namespace

QString uniqueIdFileName(const QString& port) {
    QString name = port;
    if (name.startsWith(QStringLiteral("/dev/"))) {
        name.remove(0, 5);
    }
    QByteArray encoded = QUrl::toPercentEncoding(name, "-._");
    // File names are short on every system; a long port name is named by its hash.
    if (encoded.size() > 120) {
        encoded = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex();
    }
    return QStringLiteral("unique-id-") + QString::fromLatin1(encoded);
}

UniqueIdResult loadOrCreateUniqueId(const QString& folder, const QString& port) {
    UniqueIdResult result;
    const QString file = folder + QLatin1Char('/') + uniqueIdFileName(port);
    const Found found = readId(file);
    if (!found.id.isEmpty()) {
        return {found.id, {}};
    }
    std::error_code ec;
    std::filesystem::create_directories(fsPath(folder), ec);
    if (ec) {
        // 122 random bits: far beyond the 48 the API asks for.
        return {QUuid::createUuid().toString(QUuid::WithoutBraces),
                {keepProblem(file, QStringLiteral("cannot make the folder: ") + systemText(ec))}};
    }
    const bool missing = found.reason.isEmpty();
    if (missing) {
        const QString shared = folder + QLatin1Char('/') + kSharedName;
        const Found old = readId(shared);
        if (!old.id.isEmpty()) {
            // A rename: of two servers starting at once, one takes it.
            std::filesystem::rename(fsPath(shared), fsPath(file), ec);
            if (!ec && readId(file).id == old.id) {
                return {old.id,
                        {QStringLiteral("the UniqueID in %1 is now %2's, kept in %3")
                             .arg(shared, port, file)}};
            }
            ec.clear();
        }
    } else {
        result.notes
            << QStringLiteral("replacing %1 with a new UniqueID: %2").arg(file, found.reason);
    }
    result.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool raced = false;
    const QString problem = placeId(folder, file, result.id, missing, &raced);
    if (raced) {
        const Found theirs = readId(file);
        if (!theirs.id.isEmpty()) {
            return {theirs.id, {}};
        }
    }
    if (!problem.isEmpty()) {
        result.notes << keepProblem(file, problem);
    }
    return result;
}

QString uniqueIdFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/adc-alpaca");
}

} // namespace alpaca
