#include "read_chunker.hpp"

#include <utility>

namespace adc::serial {

ReadChunker::ReadChunker(QObject* parent) : QObject(parent) {
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    silence_.setInterval(kSilenceMs);
    connect(&silence_, &QTimer::timeout, this, &ReadChunker::flush);
}

void ReadChunker::feed(const QByteArray& bytes) {
    pending_ += bytes;
    while (pending_.size() >= kMaxChunk) {
        const QByteArray chunk = pending_.left(kMaxChunk);
        pending_.remove(0, kMaxChunk);
        emit chunkReady(chunk);
    }
    if (pending_.isEmpty()) {
        silence_.stop();
    } else {
        silence_.start();
    }
}

void ReadChunker::flush() {
    silence_.stop();
    if (!pending_.isEmpty()) {
        emit chunkReady(std::exchange(pending_, {}));
    }
}

void ReadChunker::flushLater(const QByteArray& last) {
    silence_.stop();
    const QByteArray rest = std::exchange(pending_, {}) + last;
    for (qsizetype at = 0; at < rest.size(); at += kMaxChunk) {
        const QByteArray chunk = rest.mid(at, kMaxChunk);
        QMetaObject::invokeMethod(
            this, [this, chunk] { emit chunkReady(chunk); }, Qt::QueuedConnection);
    }
}

void ReadChunker::clear() {
    silence_.stop();
    pending_.clear();
}

} // namespace adc::serial
