// Windows: links and anything but a plain file are told apart before the
// open; there is no per-user owner to compare in a user's own AppData.
#include "state_file.hpp"

#include <QFile>
#include <filesystem>
#include <system_error>

namespace alpaca {

StateFileRead readStateFile(const QString& path, qint64 limit) {
    StateFileRead out;
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path.toStdWString(), ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        out.kind = StateFileRead::Kind::Missing;
        return out;
    }
    if (ec) {
        out.kind = StateFileRead::Kind::Unreadable;
        out.problem = QString::fromLocal8Bit(ec.message().c_str());
        return out;
    }
    if (status.type() == std::filesystem::file_type::symlink) {
        out.kind = StateFileRead::Kind::SymbolicLink;
        return out;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        out.kind = StateFileRead::Kind::NotAFile;
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.kind = StateFileRead::Kind::Unreadable;
        out.problem = file.errorString();
        return out;
    }
    out.kind = StateFileRead::Kind::Read;
    out.bytes = file.read(limit + 1);
    return out;
}

} // namespace alpaca
