#include "status_read.hpp"

#include <algorithm>
#include <span>

#include "commands.hpp"

namespace adc::serial {

StatusRead::StatusRead(SerialLink& link, QObject* parent) : QObject(parent), link_(link) {
    for (QTimer* timer : {&quiet_, &listen_, &deadline_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    listen_.setInterval(kListenAfterNothing);
    connect(&quiet_, &QTimer::timeout, this, &StatusRead::queryWhenQuiet);
    connect(&listen_, &QTimer::timeout, this, &StatusRead::onListenedEnough);
    connect(&deadline_, &QTimer::timeout, this, &StatusRead::onDeadline);
    connect(&link_, &SerialLink::dataReceived, this, &StatusRead::onChunk);
}

void StatusRead::forgetLine() {
    cancel();
    lastByte_.reset();
    lastWrite_.reset();
}

void StatusRead::ask(std::chrono::milliseconds patience) {
    cancel();
    patience_ = patience;
    refusal_.clear();
    receivedAny_ = false;
    queried_ = false;
    deadline_.start(patience);
    queryWhenQuiet();
}

void StatusRead::drain() {
    const bool listening = phase_ == Phase::Listening;
    cancel();
    if (listening) {
        phase_ = Phase::Listening;
        draining_ = true;
    }
}

void StatusRead::cancel() {
    phase_ = Phase::Idle;
    draining_ = false;
    quiet_.stop();
    listen_.stop();
    deadline_.stop();
}

void StatusRead::queryWhenQuiet() {
    // An answer to a setting, a late answer to an earlier query, noise: all
    // must be over, and dropped, before the query goes out.
    phase_ = Phase::Quieting;
    const LinkFacts facts = link_.linkFacts();
    const auto now = link_.now();
    const auto due = queryMayGoAt(facts, lastByte_, lastWrite_);
    if (link_.holdsBytes()) {
        quiet_.start(wholeMilliseconds(quietAfterReply(facts)));
        return;
    }
    if (now < due) {
        quiet_.start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
        return;
    }
    reader_.setLink(facts);
    reader_.begin(now);
    const auto bytes = frameCommand(kGetStatus);
    phase_ = Phase::Listening;
    queried_ = true;
    if (!link_.WriteCommData(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()))) {
        cancel();
        emit notSent();
        return;
    }
    lastWrite_ = now;
}

void StatusRead::onChunk(const QByteArray& chunk) {
    ChunkTimes times = link_.lastChunkTimes();
    if (times.last == ChunkTimes{}.last) {
        const auto now = link_.now();
        times = {now, now, times.cutBySize};
    }
    if (!chunk.isEmpty()) {
        lastByte_ = times.last;
    }
    if (phase_ == Phase::Quieting) {
        return; // no query out: dropped like noise, and the quiet begins again
    }
    if (phase_ != Phase::Listening) {
        return; // late bytes, noise: nobody asked
    }
    receivedAny_ = receivedAny_ || !chunk.isEmpty();
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                                 static_cast<std::size_t>(chunk.size()));
    switch (reader_.take(bytes, times.first, times.last, !times.cutBySize)) {
    case ReplyReader::Verdict::Read:
        cancel();
        emit answered(*reader_.reading());
        return;
    case ReplyReader::Verdict::Nothing:
        // Noise may have come before the reply: listen a little longer, then
        // ask again within the same deadline.
        refusal_ = QString::fromStdString(reader_.why());
        if (!draining_) {
            listen_.start();
        }
        return;
    case ReplyReader::Verdict::Waiting:
        return;
    }
}

void StatusRead::onListenedEnough() {
    if (phase_ == Phase::Listening) {
        queryWhenQuiet();
    }
}

void StatusRead::onDeadline() {
    if (phase_ == Phase::Idle) {
        return;
    }
    QString reason;
    if (!refusal_.isEmpty()) {
        reason = QStringLiteral("no reply an ADC could have sent: ") + refusal_;
    } else if (!queried_) {
        reason = QStringLiteral("the line never fell quiet for a query");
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

} // namespace adc::serial
