#include "com_port_opener.hpp"

#include <windows.h>

#include "link_quiet.hpp"
#include "read_chunker.hpp"
#include "serial_errors.hpp"
#include "win_errors.hpp"

namespace adc::serial {

namespace {

constexpr DWORD kQueueBytes = 4096;
constexpr WORD kXonXoffLimit = 500;
constexpr char kXon = 17;
constexpr char kXoff = 19;

void refuse(HANDLE handle, const QString& portName) {
    CloseHandle(handle);
    throw OpenError(OpenFailure::NotATerminal, portName + QStringLiteral(": not a serial port"));
}

void applyLineSettings(HANDLE handle, DCB& dcb) {
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
    dcb.XonLim = kXonXoffLimit;
    dcb.XoffLim = kXonXoffLimit;
    // Adapters that refuse one of these still carry the ADC's bytes; the port
    // stays open, as it does on Linux when a pty refuses the modem lines.
    SetCommState(handle, &dcb);
}

} // namespace

ComHandle openComPort(const QString& portName) {
    if (portName.trimmed().isEmpty()) {
        throw OpenError(OpenFailure::NoPortName, QStringLiteral("no port name given"));
    }
    const auto path = comDevicePath(portName);
    if (!path) {
        throw OpenError(OpenFailure::NotFound,
                        portName + QStringLiteral(": not a serial port name"));
    }
    const HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(path->utf16()), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        throw OpenError(classifyOpenError(error),
                        portName + QStringLiteral(": ") + windowsErrorText(error));
    }
    // Only a device that answers as a serial port is kept: a file or a disk
    // opened by a \\.\ name would take our commands as data.
    if (GetFileType(handle) != FILE_TYPE_CHAR) {
        refuse(handle, portName);
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        refuse(handle, portName);
    }
    applyLineSettings(handle, dcb);
    SetupComm(handle, kQueueBytes, kQueueBytes);

    // A read ends once the line has been quiet for 14 ms after a byte; no
    // total limit, so an idle line keeps one read waiting, not polling.
    COMMTIMEOUTS timeouts{};
    // Nothing here tells an adapter from a UART, so a read ends on the quiet
    // an adapter at FTDI's default latency needs, which a UART's is within.
    timeouts.ReadIntervalTimeout =
        static_cast<DWORD>(wholeMilliseconds(quietAfterReply(LinkFacts{})).count());
    SetCommTimeouts(handle, &timeouts);

    PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    return handle;
}

void closeComPort(ComHandle handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(static_cast<HANDLE>(handle));
    }
}

} // namespace adc::serial
