// Linux: opened with O_NOFOLLOW and O_NONBLOCK, then judged by what the
// descriptor is, so nothing can be swapped in between a look and the open.
#include "state_file.hpp"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace alpaca {

StateFileRead readStateFile(const QString& path, qint64 limit) {
    StateFileRead out;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        if (error == ENOENT) {
            out.kind = StateFileRead::Kind::Missing;
        } else if (error == ELOOP && ::lstat(name.constData(), &link) == 0 &&
                   S_ISLNK(link.st_mode)) {
            out.kind = StateFileRead::Kind::SymbolicLink;
        } else {
            out.kind = StateFileRead::Kind::Unreadable;
            out.problem = QString::fromLocal8Bit(std::strerror(error));
        }
        return out;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        out.kind = StateFileRead::Kind::NotAFile;
    } else if (info.st_uid != ::geteuid()) {
        out.kind = StateFileRead::Kind::Foreign;
        out.problem = QStringLiteral("owned by user %1").arg(info.st_uid);
    } else {
        out.kind = StateFileRead::Kind::Read;
        out.bytes.resize(limit + 1);
        qint64 got = 0;
        while (got < limit + 1) {
            const ssize_t n =
                ::read(fd, out.bytes.data() + got, static_cast<size_t>(limit + 1 - got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                out.kind = StateFileRead::Kind::Unreadable;
                out.problem = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (n == 0) {
                break;
            }
            got += n;
        }
        out.bytes.resize(got);
    }
    ::close(fd);
    return out;
}

} // namespace alpaca
