// The link for whatever name the user gives: tcp://HOST:PORT goes over the
// network, anything else is a serial port. The window keeps this one object.
#pragma once

#include <memory>

#include "serial_link.hpp"
#include "tcp_link.hpp"

namespace adc::serial {

class PortLink : public SerialLink {
    Q_OBJECT
public:
    explicit PortLink(QObject* parent = nullptr);

    // Chooses the transport by CommName on every open.
    void StartComm() override;
    void StartCommLater(OpenDone done) override;
    bool isOpening() const override { return opening_ && opening_->isOpening(); }
    void StopComm() override;
    bool WriteCommData(const char* data, qsizetype length) override;
    bool isOpen() const override;
    LinkFacts linkFacts() const override;
    ChunkTimes lastChunkTimes() const override;
    bool holdsBytes() const override;

private:
    std::unique_ptr<SerialLink> serial_; // the platform's own serial port
    TcpLink network_;
    SerialLink* active_ = nullptr;
    SerialLink* opening_ = nullptr;
};

} // namespace adc::serial
