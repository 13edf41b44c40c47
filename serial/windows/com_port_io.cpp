#include "com_port_io.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "win_errors.hpp"

namespace adc::serial {

namespace {

// After a read that brought nothing and no error that names a gone device
// (a driver cancelling on its own), the next try waits this long, so that a
// driver doing it again and again cannot make the reader spin.
constexpr DWORD kRetryPauseMs = 50;
// The last look at a closing port asks only for bytes already there; this
// bounds a driver that still makes it wait.
constexpr DWORD kLastLookMs = 100;

// One overlapped operation with its own event.
class Overlapped {
public:
    Overlapped() {
        ov_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (ov_.hEvent == nullptr) {
            throw std::runtime_error("no event for overlapped I/O");
        }
    }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    ~Overlapped() { CloseHandle(ov_.hEvent); }

    OVERLAPPED* prepare() {
        const HANDLE event = ov_.hEvent;
        ov_ = {};
        ov_.hEvent = event;
        ResetEvent(event);
        return &ov_;
    }

    // Waits for the operation that `started` reports on, or for `stop`, which
    // cancels it. Returns the Win32 error (0 on success) and the bytes moved;
    // `stopped` says the stop event ended the wait.
    DWORD finish(HANDLE file, BOOL started, HANDLE stop, DWORD& bytes, bool& stopped) {
        bytes = 0;
        stopped = false;
        if (!started) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                return error;
            }
        }
        const HANDLE waits[2] = {ov_.hEvent, stop};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CancelIoEx(file, &ov_);
            stopped = true;
        }
        // After a cancel this still waits for the driver to let go of the
        // buffer, and reports what it had read by then.
        return GetOverlappedResult(file, &ov_, &bytes, TRUE) ? 0 : GetLastError();
    }

    DWORD finishWithin(HANDLE file, BOOL started, DWORD waitMs, DWORD& bytes) {
        bytes = 0;
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            return GetLastError();
        }
        if (WaitForSingleObject(ov_.hEvent, waitMs) != WAIT_OBJECT_0) {
            CancelIoEx(file, &ov_);
        }
        return GetOverlappedResult(file, &ov_, &bytes, TRUE) ? 0 : GetLastError();
    }

private:
    OVERLAPPED ov_{};
};

HANDLE newEvent(BOOL manualReset) {
    const HANDLE event = CreateEventW(nullptr, manualReset, FALSE, nullptr);
    if (event == nullptr) {
        throw std::runtime_error("no event for the port's threads");
    }
    return event;
}

} // namespace

ComPortIo::ComPortIo(ComHandle handle, ChunkSink chunks, LostSink lost)
    : handle_(handle), stopEvent_(newEvent(TRUE)), workEvent_(nullptr), chunks_(std::move(chunks)),
      lost_(std::move(lost)) {
    try {
        workEvent_ = newEvent(FALSE);
        reader_ = std::thread([this] { readLoop(); });
        try {
            writer_ = std::thread([this] { writeLoop(); });
        } catch (...) {
            SetEvent(stopEvent_);
            reader_.join();
            throw;
        }
    } catch (...) {
        if (workEvent_ != nullptr) {
            CloseHandle(workEvent_);
        }
        CloseHandle(stopEvent_);
        throw;
    }
}

ComPortIo::~ComPortIo() {
    stop();
}

bool ComPortIo::queue(const char* data, qsizetype length) {
    if (length <= 0) {
        return false;
    }
    {
        const std::lock_guard lock(mutex_);
        if (writerEnded_) {
            return false;
        }
        pending_.emplace_back(data, length);
    }
    SetEvent(workEvent_);
    return true;
}

QByteArray ComPortIo::stop() {
    if (stopped_) {
        return {};
    }
    stopped_ = true;
    SetEvent(stopEvent_);
    reader_.join();
    writer_.join();
    {
        const std::lock_guard lock(mutex_);
        pending_.clear();
        writerEnded_ = true;
    }

    // Bytes that reached the driver after the reader's cancel still belong to
    // the window, as they do on Linux.
    const auto file = static_cast<HANDLE>(handle_);
    QByteArray last;
    if (!lostReported_) {
        // Only what the driver says it holds is asked for, so the read ends at
        // once; a read for more would wait on the line.
        Overlapped op;
        std::array<char, kMaxRead> buffer{};
        // The driver's 4096-byte queue empties in two reads; a line that keeps
        // talking cannot hold the close beyond a third.
        for (int round = 0; round < 3; ++round) {
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(file, &errors, &status) || status.cbInQue == 0) {
                break;
            }
            const DWORD wanted = std::min<DWORD>(status.cbInQue, kMaxRead);
            DWORD got = 0;
            const BOOL started = ReadFile(file, buffer.data(), wanted, nullptr, op.prepare());
            if (op.finishWithin(file, started, kLastLookMs, got) != 0 || got == 0) {
                break;
            }
            last.append(buffer.data(), static_cast<qsizetype>(got));
        }
        PurgeComm(file, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    }
    closeComPort(handle_);
    CloseHandle(workEvent_);
    CloseHandle(stopEvent_);
    return last;
}

void ComPortIo::readLoop() {
    const auto file = static_cast<HANDLE>(handle_);
    const auto stop = static_cast<HANDLE>(stopEvent_);
    Overlapped op;
    std::array<char, kMaxRead> buffer{};
    for (;;) {
        // With the interval time-out (the link's quiet) and no total one, the
        // read waits for a first byte however long the line is idle, then
        // completes once the line has been quiet that long or the buffer is full.
        DWORD got = 0;
        bool stopped = false;
        const BOOL started = ReadFile(file, buffer.data(), kMaxRead, nullptr, op.prepare());
        const DWORD error = op.finish(file, started, stop, got, stopped);
        if (got > 0) {
            chunks_(QByteArray(buffer.data(), static_cast<qsizetype>(got)));
        }
        if (stopped || WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
            return;
        }
        if (error == 0 && got > 0) {
            continue;
        }
        if ((error != 0 && classifyIoError(error) == RuntimeErrorKind::DeviceLost) ||
            !lineStillThere()) {
            reportLost();
            return;
        }
        if (WaitForSingleObject(stop, kRetryPauseMs) == WAIT_OBJECT_0) {
            return;
        }
    }
}

void ComPortIo::writeLoop() {
    const HANDLE waits[2] = {static_cast<HANDLE>(stopEvent_), static_cast<HANDLE>(workEvent_)};
    for (;;) {
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
            return;
        }
        for (;;) {
            QByteArray next;
            {
                const std::lock_guard lock(mutex_);
                if (pending_.empty()) {
                    break;
                }
                next = std::move(pending_.front());
                pending_.pop_front();
            }
            if (!writeAll(next)) {
                return;
            }
        }
    }
}

bool ComPortIo::writeAll(const QByteArray& bytes) {
    const auto file = static_cast<HANDLE>(handle_);
    const auto stop = static_cast<HANDLE>(stopEvent_);
    Overlapped op;
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        bool stopped = false;
        const BOOL started =
            WriteFile(file, bytes.constData() + done, static_cast<DWORD>(bytes.size() - done),
                      nullptr, op.prepare());
        const DWORD error = op.finish(file, started, stop, wrote, stopped);
        if (stopped) {
            return false;
        }
        if (error != 0 || wrote == 0) {
            // A write that failed on the line ends the writer: what is still
            // queued is dropped, and so is every later command until the port
            // is opened again.
            {
                const std::lock_guard lock(mutex_);
                writerEnded_ = true;
                pending_.clear();
            }
            if (error != 0 && classifyIoError(error) == RuntimeErrorKind::DeviceLost) {
                reportLost();
            }
            return false;
        }
        done += static_cast<qsizetype>(wrote);
    }
    return true;
}

bool ComPortIo::lineStillThere() const {
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(static_cast<HANDLE>(handle_), &errors, &status)) {
        return true;
    }
    return classifyIoError(GetLastError()) == RuntimeErrorKind::Harmless;
}

void ComPortIo::reportLost() {
    if (!lostReported_.exchange(true)) {
        lost_();
    }
}

} // namespace adc::serial
