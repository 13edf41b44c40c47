#include "status_source.hpp"

#include <algorithm>
#include <span>

#include "commands.hpp"

namespace alpaca {

StatusSource::StatusSource(adc::serial::SerialLink& link, std::chrono::milliseconds patience,
                           QObject* parent)
    : QObject(parent), link_(link), patience_(patience) {
    listen_.setSingleShot(true);
    listen_.setTimerType(Qt::PreciseTimer);
    listen_.setInterval(adc::kListenAfterNothing);
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&listen_, &QTimer::timeout, this, &StatusSource::onListenedEnough);
    connect(&deadline_, &QTimer::timeout, this, &StatusSource::onDeadline);
    connect(&link_, &adc::serial::SerialLink::dataReceived, this, &StatusSource::onChunk);
}

bool StatusSource::sendQuery() {
    // What came before this query is no answer to it.
    reader_.setLink(link_.linkFacts());
    reader_.begin();
    listen_.stop();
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
    listen_.stop();
    deadline_.stop();
}

void StatusSource::onChunk(const QByteArray& chunk) {
    if (!asking_) {
        return; // late bytes, noise: nobody asked
    }
    receivedAny_ = receivedAny_ || !chunk.isEmpty();
    // The link hands a chunk over once the line has been quiet after it for
    // the link's quiet, or once the read was full: only the first kind ends
    // a burst.
    const auto now = adc::ReplyReader::Clock::now();
    adc::serial::ChunkTimes times = link_.lastChunkTimes();
    if (times.last == adc::serial::ChunkTimes{}.last) {
        times = {now, now, times.cutBySize};
    }
    reader_.feed(std::span(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                           static_cast<std::size_t>(chunk.size())),
                 times.first, times.last);
    if (times.cutBySize) {
        return;
    }
    switch (reader_.settle(std::max(now, times.last + reader_.quiet()))) {
    case adc::ReplyReader::Verdict::Read:
        cancel();
        emit answered(reader_.reading()->status);
        return;
    case adc::ReplyReader::Verdict::Nothing:
        // Noise may have come before the reply: listen a little longer, then
        // ask again within the same deadline.
        refusal_ = QString::fromStdString(reader_.why());
        listen_.start();
        return;
    case adc::ReplyReader::Verdict::Waiting:
        return;
    }
}

void StatusSource::onListenedEnough() {
    if (asking_) {
        sendQuery();
    }
}

void StatusSource::onDeadline() {
    if (!asking_) {
        return;
    }
    QString reason;
    if (!refusal_.isEmpty()) {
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
