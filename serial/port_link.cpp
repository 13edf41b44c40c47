#include "port_link.hpp"

#include "network_name.hpp"
#include "serial_errors.hpp"
#include "serial_port_link.hpp"

namespace adc::serial {

PortLink::PortLink(QObject* parent) : SerialLink(parent), serial_(makeSerialPortLink()) {
    // A last read delivered after a close may still come from the link used
    // before, so both are heard all the time.
    for (SerialLink* link : {serial_.get(), static_cast<SerialLink*>(&network_)}) {
        connect(link, &SerialLink::dataReceived, this, &SerialLink::dataReceived);
        connect(link, &SerialLink::deviceLost, this, &SerialLink::deviceLost);
        connect(link, &SerialLink::inUseByAnotherClient, this, &SerialLink::inUseByAnotherClient);
    }
}

void PortLink::StartComm() {
    if (isOpen()) {
        throw OpenError(OpenFailure::InUse, QStringLiteral("port already open"));
    }
    SerialLink* chosen =
        isNetworkName(CommName) ? static_cast<SerialLink*>(&network_) : serial_.get();
    chosen->CommName = CommName;
    chosen->StartComm();
    active_ = chosen;
}

void PortLink::StartCommLater(OpenDone done) {
    if (isOpen() || isOpening()) {
        done(OpenError(OpenFailure::InUse, QStringLiteral("port already open")));
        return;
    }
    SerialLink* chosen =
        isNetworkName(CommName) ? static_cast<SerialLink*>(&network_) : serial_.get();
    chosen->CommName = CommName;
    opening_ = chosen;
    chosen->StartCommLater([this, chosen, done](const std::optional<OpenError>& failure) {
        opening_ = nullptr;
        if (!failure) {
            active_ = chosen;
        }
        done(failure);
    });
}

void PortLink::StopComm() {
    if (opening_) {
        opening_->StopComm(); // gives the open up
        opening_ = nullptr;
    }
    if (active_) {
        active_->StopComm();
    }
}

bool PortLink::WriteCommData(const char* data, qsizetype length) {
    return active_ && active_->WriteCommData(data, length);
}

bool PortLink::isOpen() const {
    return active_ && active_->isOpen();
}

} // namespace adc::serial

namespace adc::serial {

LinkFacts PortLink::linkFacts() const {
    return active_ ? active_->linkFacts() : LinkFacts{};
}

ChunkTimes PortLink::lastChunkTimes() const {
    return active_ ? active_->lastChunkTimes() : ChunkTimes{};
}

bool PortLink::holdsBytes() const {
    return active_ != nullptr && active_->holdsBytes();
}

} // namespace adc::serial
