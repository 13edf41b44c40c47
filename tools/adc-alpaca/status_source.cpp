#include "status_source.hpp"

#include <span>

#include "commands.hpp"

namespace alpaca {

StatusSource::StatusSource(adc::serial::SerialLink& link, std::chrono::milliseconds patience,
                           QObject* parent)
    : QObject(parent), link_(link), patience_(patience) {
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);
    quiet_.setInterval(adc::kQuietAfterAnswer);
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&quiet_, &QTimer::timeout, this, &StatusSource::onQuiet);
    connect(&deadline_, &QTimer::timeout, this, &StatusSource::onDeadline);
    connect(&link_, &adc::serial::SerialLink::dataReceived, this, &StatusSource::onChunk);
}

bool StatusSource::sendQuery() {
    check_.reset();
    const auto bytes = adc::frameCommand(adc::kGetStatus);
    return link_.WriteCommData(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
}

void StatusSource::ask() {
    cancel();
    refusal_.clear();
    receivedAny_ = false;
    asking_ = true;
    deadline_.start(patience_);
    if (!sendQuery()) {
        // The link closes itself and reports a loss when the line failed;
        // otherwise the deadline tells.
        refusal_ = QStringLiteral("the query could not be sent");
    }
}

void StatusSource::cancel() {
    asking_ = false;
    quiet_.stop();
    deadline_.stop();
}

void StatusSource::onChunk(const QByteArray& chunk) {
    if (!asking_) {
        return; // late bytes, noise: nobody asked
    }
    receivedAny_ = receivedAny_ || !chunk.isEmpty();
    check_.feed(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                                      static_cast<std::size_t>(chunk.size())));
    if (check_.refusedAny()) {
        refusal_ = QString::fromStdString(check_.refusal());
    }
    if (check_.awaitingQuiet() || check_.refusedAny()) {
        quiet_.start();
    }
}

void StatusSource::onQuiet() {
    if (!asking_) {
        return;
    }
    if (auto answer = check_.takeAnswer()) {
        cancel();
        emit answered(answer->status);
        return;
    }
    // A reply spoilt by noise: the line is quiet now, so ask once more within
    // the same deadline.
    sendQuery();
}

void StatusSource::onDeadline() {
    if (!asking_) {
        return;
    }
    QString reason;
    if (check_.awaitingQuiet() && refusal_.isEmpty()) {
        reason = QStringLiteral("a reply came, but the line did not fall quiet after it in time");
    } else if (!refusal_.isEmpty()) {
        reason = QStringLiteral("no reply an ADC could have sent: ") + refusal_;
    } else if (receivedAny_) {
        reason = QStringLiteral("bytes came, but no status reply among them");
    } else {
        reason = QStringLiteral("no answer within %1 ms; check that the ADC is powered and on "
                                "this port")
                     .arg(patience_.count());
    }
    cancel();
    emit unanswered(reason);
}

} // namespace alpaca
