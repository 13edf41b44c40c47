// SerialLink on the Win32 serial calls: the driver ends each read after 14 ms
// of silence, and the chunks reach the UI thread through its event queue.
#pragma once

#include <memory>
#include <optional>

#include "com_port_opener.hpp"
#include "open_later.hpp"
#include "serial_link.hpp"

namespace adc::serial {

class ComPortIo;

class WinSerialLink : public SerialLink {
    Q_OBJECT
public:
    explicit WinSerialLink(QObject* parent = nullptr);
    ~WinSerialLink() override;

    void StartComm() override;
    // CreateFile, which a Bluetooth or virtual COM port can hold for seconds,
    // on a thread of its own.
    void StartCommLater(OpenDone done) override;
    bool isOpening() const override { return opening_.running(); }
    void StopComm() override;
    bool WriteCommData(const char* data, qsizetype length) override;
    bool isOpen() const override { return io_ != nullptr; }
    ChunkTimes lastChunkTimes() const override { return times_; }

private:
    void adopt(ComHandle handle, const QString& name);
    void deliverLater(const QByteArray& bytes);
    // A read as full as the driver's buffer was cut by size: the line may
    // not have been quiet after it. (The driver never says when the line
    // falls quiet after one, so its reader holds the bytes until the next.)
    void deliver(const QByteArray& chunk, bool cutBySize);
    void onLineFailed(quint64 session);
    // Stops the reader and writer and closes; what the driver still held
    // reaches the window after the caller has returned.
    void closePort();

    std::unique_ptr<ComPortIo> io_;
    quint64 session_ = 0;
    ChunkTimes times_;
    BackgroundStep<OpenFinding<ComHandle>> opening_{this};
};

} // namespace adc::serial
