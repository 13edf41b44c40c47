// SerialLink over a TCP connection to a serial-over-TCP server, cut into
// reads exactly as the serial port's are.
#pragma once

#include <QTcpSocket>

#include <optional>

#include "connect_attempts.hpp"
#include "open_later.hpp"
#include "read_chunker.hpp"
#include "serial_link.hpp"
#include "server_greeting.hpp"

namespace adc::serial {

class TcpLink : public SerialLink {
    Q_OBJECT
public:
    explicit TcpLink(QObject* parent = nullptr);
    ~TcpLink() override;

    // CommName is tcp://HOST:PORT. Blocks for at most kConnectTimeoutMs.
    void StartComm() override;
    // The lookup and the connect on a thread of their own.
    void StartCommLater(OpenDone done) override;
    bool isOpening() const override { return connecting_.running(); }
    void StopComm() override;
    bool WriteCommData(const char* data, qsizetype length) override;
    bool isOpen() const override { return open_; }
    LinkFacts linkFacts() const override {
        return {LinkKind::Network, std::chrono::microseconds{0}};
    }
    ChunkTimes lastChunkTimes() const override { return chunker_.lastChunkTimes(); }
    bool holdsBytes() const override { return chunker_.holdsBytes(); }

private:
    void prepareOpen();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void connectionLost();
    void closeSocket();

    QTcpSocket socket_;
    ReadChunker chunker_;
    GreetingRecord greeting_;
    bool open_ = false;
    bool closing_ = false;
    BackgroundStep<OpenFinding<SocketHandle>> connecting_{this};
};

} // namespace adc::serial
