// Received bytes cut into reads the way the window expects them: a read ends
// once the line has been quiet for the link's quiet after a reply (14 ms
// until the link is known), or when 2048 bytes have gathered. A read cut by
// size is marked so (the line did not fall quiet), and when the line falls
// quiet after one with nothing more, an empty read says so.
#pragma once

#include <QByteArray>
#include <chrono>

#include "serial_link.hpp"
#include <QObject>
#include <QTimer>

namespace adc::serial {

class ReadChunker : public QObject {
    Q_OBJECT
public:
    // A 10-byte reply sent back to back at 9600 baud never has a gap this wide.
    static constexpr int kSilenceMs = 14;
    static constexpr qsizetype kMaxChunk = 2048;

    explicit ReadChunker(QObject* parent = nullptr);

    // The quiet that ends a read, rounded up to whole milliseconds.
    void setSilence(std::chrono::microseconds silence);
    int silenceMs() const { return silence_.interval(); }
    // When the first and the last byte of the read last handed over arrived.
    ChunkTimes lastChunkTimes() const { return emitted_; }
    bool holdsBytes() const { return !pending_.isEmpty(); }

    // Takes newly arrived bytes: every full 2048 goes out at once, the rest
    // waits for the silence.
    void feed(const QByteArray& bytes);
    // Sends what is waiting now, without waiting for the silence.
    void flush();
    // For a close: what is waiting, and `last` after it, goes out from the
    // event loop once the caller has returned, in reads of at most 2048.
    void flushLater(const QByteArray& last);
    void clear();

signals:
    void chunkReady(const QByteArray& chunk);

private:
    void emitChunk(const QByteArray& chunk, bool cutBySize);

    QTimer silence_;
    QByteArray pending_;
    ChunkTimes pendingTimes_;
    ChunkTimes emitted_;
    // A read went out cut by size, and the line has not been quiet since.
    bool owesQuiet_ = false;
};

} // namespace adc::serial
