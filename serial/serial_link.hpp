// The serial port as the window sees it, so tests can put a fake in its place.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "link_quiet.hpp"
#include "serial_errors.hpp"

namespace adc::serial {

// When the first and the last byte of a chunk arrived, both unset when the
// link cannot tell; and how the read ended. A read cut because it was full
// says nothing of the line: bytes may follow at once, and only a later read
// (perhaps an empty one) tells that the line fell quiet.
struct ChunkTimes {
    std::chrono::steady_clock::time_point first{};
    std::chrono::steady_clock::time_point last{};
    bool cutBySize = false;
};

class SerialLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString CommName;

    // Opens CommName. Throws OpenError (serial_errors.hpp) and stays closed on failure.
    virtual void StartComm() = 0;

    // No error: the link is open.
    using OpenDone = std::function<void(const std::optional<OpenError>& failure)>;
    // Opens CommName as StartComm does, without holding up the caller's
    // thread: whatever may wait (the port's checks, a name lookup, a connect)
    // runs on a thread of its own and `done` follows on this one. StopComm,
    // or the link's end, meanwhile gives the open up: `done` is not called.
    // By default the open is StartComm's, and `done` is called at once.
    virtual void StartCommLater(OpenDone done) {
        try {
            StartComm();
        } catch (const OpenError& error) {
            done(error);
            return;
        }
        done(std::nullopt);
    }
    // An open of StartCommLater's under way.
    virtual bool isOpening() const { return false; }
    // Discards what is queued in both directions and closes; nothing when closed.
    virtual void StopComm() = 0;
    // Copies and queues the bytes and returns at once; false when they cannot be queued.
    virtual bool WriteCommData(const char* data, qsizetype length) = 0;
    virtual bool isOpen() const = 0;
    // What carries the bytes, known once open; an adapter at 16 ms until then.
    virtual LinkFacts linkFacts() const { return {}; }
    // For the chunk dataReceived is handing over.
    virtual ChunkTimes lastChunkTimes() const { return {}; }
    // Bytes came that no chunk has handed over yet: the line is not quiet.
    virtual bool holdsBytes() const { return false; }
    // The clock the link's times are on.
    virtual std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::now();
    }

signals:
    // One chunk of received bytes, on the UI thread, in order, handed over
    // once the line has been quiet for the link's quiet after a reply, or
    // once a read is full (lastChunkTimes says which). After a full read the
    // line's falling quiet comes as an empty chunk.
    void dataReceived(const QByteArray& chunk);
    // The device went away or the line failed; the link has already closed itself.
    void deviceLost();
    // In place of deviceLost: a serial-over-TCP server let this client in only
    // to say that another client has the device, and hung up.
    void inUseByAnotherClient();
};

} // namespace adc::serial
