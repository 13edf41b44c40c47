// The reader and the writer of one open COM port, each on its own thread with
// overlapped I/O on the one handle, so a waiting read never holds up a write.
#pragma once

#include <QByteArray>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "com_port_opener.hpp"
#include "read_chunker.hpp"

namespace adc::serial {

class ComPortIo {
public:
    // Called on the reader's thread with each completed read (at most
    // kMaxRead bytes), in order.
    using ChunkSink = std::function<void(const QByteArray&)>;
    // Called once, on the reader's or the writer's thread, when a read or a
    // write failed because the device is gone.
    using LostSink = std::function<void()>;

    static constexpr unsigned long kMaxRead = ReadChunker::kMaxChunk;

    // Starts the reader and the writer on `handle`, which it owns from then on.
    // Throws std::runtime_error (or std::system_error) when they cannot be set
    // up; the handle is then still the caller's to close.
    ComPortIo(ComHandle handle, ChunkSink chunks, LostSink lost);
    ComPortIo(const ComPortIo&) = delete;
    ComPortIo& operator=(const ComPortIo&) = delete;
    ~ComPortIo();

    // Copies the bytes for the writer and returns at once; false once the
    // writer has stopped (after a failed write, or a stop).
    bool queue(const char* data, qsizetype length);

    // Stops both threads, discards queued writes and closes the port. Returns
    // what the driver had received that no read had taken yet.
    QByteArray stop();

private:
    void readLoop();
    void writeLoop();
    bool writeAll(const QByteArray& bytes);
    bool lineStillThere() const;
    void reportLost();

    ComHandle handle_;
    void* stopEvent_;
    void* workEvent_;
    ChunkSink chunks_;
    LostSink lost_;
    std::atomic<bool> lostReported_{false};
    std::mutex mutex_;
    std::deque<QByteArray> pending_; // guarded by mutex_
    bool writerEnded_ = false;       // guarded by mutex_
    std::thread reader_;
    std::thread writer_;
    bool stopped_ = false;
};

} // namespace adc::serial
