#include "read_chunker.hpp"

#include <utility>

namespace adc::serial {

ReadChunker::ReadChunker(QObject* parent) : QObject(parent) {
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    silence_.setInterval(kSilenceMs);
    connect(&silence_, &QTimer::timeout, this, &ReadChunker::flush);
}

void ReadChunker::setSilence(std::chrono::microseconds silence) {
    silence_.setInterval(std::chrono::ceil<std::chrono::milliseconds>(silence));
}

void ReadChunker::emitChunk(const QByteArray& chunk, bool cutBySize) {
    emitted_ = pendingTimes_;
    emitted_.cutBySize = cutBySize;
    owesQuiet_ = cutBySize;
    emit chunkReady(chunk);
}

void ReadChunker::feed(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (pending_.isEmpty()) {
        pendingTimes_.first = now;
    }
    pendingTimes_.last = now;
    pending_ += bytes;
    while (pending_.size() >= kMaxChunk) {
        const QByteArray chunk = pending_.left(kMaxChunk);
        pending_.remove(0, kMaxChunk);
        emitChunk(chunk, true);
        pendingTimes_.first = now;
    }
    // Also after a full read with nothing left: its reader must hear when
    // the line falls quiet, or it could take bytes that follow at once for
    // a burst of their own.
    silence_.start();
}

void ReadChunker::flush() {
    silence_.stop();
    if (!pending_.isEmpty() || owesQuiet_) {
        emitChunk(std::exchange(pending_, {}), false);
    }
}

void ReadChunker::flushLater(const QByteArray& last) {
    silence_.stop();
    const QByteArray rest = std::exchange(pending_, {}) + last;
    owesQuiet_ = false;
    for (qsizetype at = 0; at < rest.size(); at += kMaxChunk) {
        const QByteArray chunk = rest.mid(at, kMaxChunk);
        ChunkTimes times = pendingTimes_;
        times.cutBySize = at + kMaxChunk < rest.size();
        QMetaObject::invokeMethod(
            this,
            [this, chunk, times] {
                emitted_ = times;
                emit chunkReady(chunk);
            },
            Qt::QueuedConnection);
    }
}

void ReadChunker::clear() {
    silence_.stop();
    pending_.clear();
    owesQuiet_ = false;
}

} // namespace adc::serial
