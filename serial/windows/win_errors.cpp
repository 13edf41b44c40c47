#include "win_errors.hpp"

#include <windows.h>

namespace adc::serial {

namespace {

// winerror.h's ERROR_NO_SUCH_DEVICE, which MinGW's headers lack.
constexpr unsigned long kNoSuchDevice = 433;

} // namespace

OpenFailure classifyOpenError(unsigned long winError) {
    switch (winError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case kNoSuchDevice:
        return OpenFailure::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return OpenFailure::InUse;
    case ERROR_TOO_MANY_OPEN_FILES:
        return OpenFailure::NoDescriptors;
    default:
        return OpenFailure::Other;
    }
}

RuntimeErrorKind classifyIoError(unsigned long winError) {
    switch (winError) {
    case ERROR_SUCCESS:
    case ERROR_IO_PENDING:
    case ERROR_IO_INCOMPLETE:
    // Our own cancel at a close, or a purge; a driver that cancels on removal
    // fails the next read with one of the codes below.
    case ERROR_OPERATION_ABORTED:
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case ERROR_COUNTER_TIMEOUT:
    case ERROR_MORE_DATA:
        return RuntimeErrorKind::Harmless;
    default:
        // Any other failure of a read or write on a serial port leaves nothing
        // to retry: retrying it would only spin on a dead handle.
        return RuntimeErrorKind::DeviceLost;
    }
}

std::optional<QString> comDevicePath(const QString& portName) {
    const QString name = portName.trimmed();
    static const QString kDevicePrefix = QStringLiteral("\\\\.\\");
    static const QString kVerbatimPrefix = QStringLiteral("\\\\?\\");
    QString bare = name;
    if (name.startsWith(kDevicePrefix) || name.startsWith(kVerbatimPrefix)) {
        bare = name.mid(kDevicePrefix.size());
    }
    // A device's name in the \\.\ namespace never holds a separator; a path
    // such as C:\data\log.txt or \\.\pipe\x would be a file or pipe.
    if (bare.isEmpty() || bare.contains(QLatin1Char('\\')) || bare.contains(QLatin1Char('/')) ||
        bare.contains(QLatin1Char(':'))) {
        return std::nullopt;
    }
    for (const QChar c : bare) {
        if (c.unicode() < 0x20) {
            return std::nullopt;
        }
    }
    return kDevicePrefix + bare;
}

QString windowsErrorText(unsigned long winError) {
    wchar_t* text = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, winError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message;
    if (size > 0 && text != nullptr) {
        message = QString::fromWCharArray(text, static_cast<qsizetype>(size)).trimmed();
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    while (message.endsWith(QLatin1Char('.'))) {
        message.chop(1);
    }
    if (message.isEmpty()) {
        return QStringLiteral("error %1").arg(winError);
    }
    return message;
}

} // namespace adc::serial
