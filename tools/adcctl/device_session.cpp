#include "device_session.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "commands.hpp"
#include "out_of_range.hpp"
#include "output.hpp"
#include "reading_end.hpp"
#include "serial_errors.hpp"

namespace adcctl {

namespace {

// Twelve bytes take 13 ms at 9600 baud; this only bounds a stuck line.
constexpr int kWriteTimeoutMs = 2000;
// A server's refusal follows its accept by one trip over the network.
constexpr int kServerRefusalWaitMs = 200;

} // namespace

std::optional<adc::Setting> settingOf(const Request& request) {
    switch (request.command) {
    case Command::Mode:
        return adc::Setting{adc::Setting::Kind::Mode, request.value};
    case Command::Compensation:
        return adc::Setting{adc::Setting::Kind::Compensation, request.value};
    case Command::Tilt:
        return adc::Setting{adc::Setting::Kind::Tilt, request.value};
    default:
        return std::nullopt; // reset
    }
}

DeviceSession::DeviceSession(const Request& request, QObject* parent)
    : QObject(parent), request_(request), path_(DevicePort::displayName(request.port)) {
    // Both bound what a reply may be taken for to the millisecond; a coarse
    // timer could fire 5 % late and hear a reply after the deadline.
    answerTimer_.setSingleShot(true);
    answerTimer_.setTimerType(Qt::PreciseTimer);
    connect(&answerTimer_, &QTimer::timeout, this, &DeviceSession::onAnswerTimeout);
    quietTimer_.setSingleShot(true);
    quietTimer_.setTimerType(Qt::PreciseTimer);
    connect(&quietTimer_, &QTimer::timeout, this, &DeviceSession::onQuiet);
    stepTimer_.setSingleShot(true);
    stepTimer_.setTimerType(Qt::PreciseTimer);
    quietBeforeQuery_.setSingleShot(true);
    quietBeforeQuery_.setTimerType(Qt::PreciseTimer);
    connect(&quietBeforeQuery_, &QTimer::timeout, this, [this] {
        if (!done_) {
            writeQuery();
        }
    });
    askAgainTimer_.setSingleShot(true);
    connect(&askAgainTimer_, &QTimer::timeout, this, &DeviceSession::askAgain);
    connect(&watchTimer_, &QTimer::timeout, this, [this] {
        // A reply still awaited keeps its own deadline; asking again would
        // only pile up answers.
        if (!pending_) {
            sendQuery();
        }
    });
}

DeviceSession::~DeviceSession() {
    port_.close();
}

void DeviceSession::start() {
    try {
        port_.open(request_.port);
    } catch (const adc::serial::OpenError& error) {
        finish(openFailure(error.failure(), path_, error.what(), error.advice(), error.user()));
        return;
    }
    connect(&port_, &DevicePort::lost, this, &DeviceSession::onLost);
    connect(&port_, &DevicePort::readyRead, this, &DeviceSession::onReadyRead);
    reader_.setLink(port_.linkFacts());
    if (request_.command != Command::Status) {
        sendSetting();
        return;
    }
    sendQuery();
    if (request_.watchMs && !done_) {
        watchTimer_.start(*request_.watchMs);
    }
}

void DeviceSession::outputClosed() {
    finish({ExitCode::OutputClosed, {}});
}

void DeviceSession::interrupt() {
    if (request_.watchMs) {
        finish({ExitCode::Ok, {}});
    } else {
        finish({ExitCode::Interrupted, "interrupted"});
    }
}

bool DeviceSession::writeCommand(std::string_view text) {
    const auto bytes = adc::frameCommand(text);
    const auto size = static_cast<qint64>(bytes.size());
    lastWrite_ = adc::ReplyReader::Clock::now();
    if (!port_.write(reinterpret_cast<const char*>(bytes.data()), size)) {
        finish(writeFailure(path_, port_.errorString()));
        return false;
    }
    return true;
}

bool DeviceSession::sendAndWait(std::string_view text) {
    if (!writeCommand(text)) {
        return false;
    }
    std::string error;
    const bool sent = port_.waitUntilSent(kWriteTimeoutMs, &error);
    if (done_) { // the wait reported a lost device
        return false;
    }
    if (!sent) {
        finish(writeFailure(path_, error));
        return false;
    }
    return true;
}

void DeviceSession::sendSetting() {
    if (request_.confirm) {
        startConfirmation();
    } else {
        sendBlind();
    }
}

void DeviceSession::sendBlind() {
    const auto setting = settingOf(request_);
    if (!sendAndWait(setting ? adc::settingCommand(*setting) : std::string(adc::kReset))) {
        return;
    }
    port_.awaitServerRefusal(kServerRefusalWaitMs);
    if (done_) { // turned away: the setting went nowhere
        return;
    }
    if (port_.refusedAsInUse()) {
        finish(inUseByAnotherClientFailure(path_));
        return;
    }
    finish({ExitCode::Ok, {}});
}

void DeviceSession::sendQuery() {
    refusal_.clear();
    receivedAny_ = false;
    if (!writeQuery()) {
        return;
    }
    pending_ = true;
    using namespace std::chrono;
    deadline_ = adc::ReplyReader::Clock::now() + milliseconds(request_.timeoutMs);
    answerTimer_.start(request_.timeoutMs);
}

bool DeviceSession::writeQuery() {
    // Whatever came in since the last reading (line noise, a late reply, an
    // answer to a setting) is not an answer to this query: neither what was
    // read already nor what the driver still holds; and the query waits until
    // the line has been quiet after it and after our own last command.
    const auto now = adc::ReplyReader::Clock::now();
    if (port_.inputWaiting()) {
        lastByte_ = now;
    }
    port_.discardInput();
    quietTimer_.stop();
    askAgainTimer_.stop();
    const auto due = adc::queryMayGoAt(reader_.link(), lastByte_, lastWrite_);
    if (now < due) {
        quieting_ = true;
        quietBeforeQuery_.start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
        return true;
    }
    quieting_ = false;
    reader_.begin(now);
    return writeCommand(adc::kGetStatus);
}

void DeviceSession::onReadyRead() {
    takeChunk(port_.readAll());
}

void DeviceSession::takeChunk(const QByteArray& chunk) {
    if (done_ || chunk.isEmpty()) {
        return;
    }
    lastByte_ = adc::ReplyReader::Clock::now();
    if (!pending_ || quieting_) {
        return; // no query out: dropped like noise
    }
    receivedAny_ = true;
    reader_.feed(std::span<const std::uint8_t>(
                     reinterpret_cast<const std::uint8_t*>(chunk.constData()), chunk.size()),
                 adc::ReplyReader::Clock::now());
    // A line that never falls quiet never gets its bytes judged; the
    // deadline ends the reading.
    startQuietTimer();
}

void DeviceSession::startQuietTimer() {
    const auto due = reader_.quietAt();
    if (!due) {
        return;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*due - adc::ReplyReader::Clock::now());
    quietTimer_.start(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds{0}));
}

void DeviceSession::feedWaitingInput() {
    // Bytes that came while this process was not running count as they are
    // read: the line was not quiet.
    if (port_.inputWaiting()) {
        takeChunk(port_.readWaiting());
    }
}

void DeviceSession::onQuiet() {
    if (!pending_ || done_) {
        return;
    }
    feedWaitingInput();
    const auto now = adc::ReplyReader::Clock::now();
    if (now > deadline_) {
        return; // the deadline's own timer says what happened
    }
    switch (reader_.settle(now)) {
    case adc::ReplyReader::Verdict::Waiting:
        startQuietTimer();
        return;
    case adc::ReplyReader::Verdict::Read:
        pending_ = false;
        answerTimer_.stop();
        askAgainTimer_.stop();
        if (confirming()) {
            confirmRead(reader_.reading()->status);
        } else {
            printStatus(*reader_.reading());
        }
        return;
    case adc::ReplyReader::Verdict::Nothing:
        // Noise may have come before the reply: listen a little longer, then ask again.
        refusal_ = reader_.why();
        askAgainTimer_.start(adc::kListenAfterNothing);
        return;
    }
}

void DeviceSession::askAgain() {
    if (!pending_ || done_) {
        return;
    }
    if (reader_.quietAt()) {
        askAgainTimer_.start(adc::kListenAfterNothing); // bytes are still coming
        return;
    }
    // A reply spoilt by noise, or something that was no reply: the line is
    // quiet now, so one more query within the same deadline is cheap.
    writeQuery();
}

void DeviceSession::printStatus(const adc::Reading& reading) {
    if (const auto failure = printReading(request_, reading)) {
        finish(*failure);
        return;
    }
    if (!request_.watchMs) {
        finish({ExitCode::Ok, {}});
    }
}

void DeviceSession::onAnswerTimeout() {
    if (!pending_ || done_) {
        return;
    }
    const auto now = adc::ReplyReader::Clock::now();
    if (now < deadline_) {
        // Woken early: no reading gives up before its deadline.
        answerTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now));
        return;
    }
    // A reply whose quiet ended in time is taken, even when this timer came
    // first.
    feedWaitingInput();
    if (settleAtDeadline(reader_, deadline_, refusal_)) {
        pending_ = false;
        // Read while a setting waits to show: that is the confirmation's
        // answer, not a status to print.
        if (confirming()) {
            confirmRead(reader_.reading()->status);
        } else {
            printStatus(*reader_.reading());
        }
        return;
    }
    giveUpReading();
}

void DeviceSession::giveUpReading() {
    pending_ = false;
    quietTimer_.stop();
    askAgainTimer_.stop();
    const bool neverQuiet = std::exchange(quieting_, false);
    quietBeforeQuery_.stop();
    if (confirming()) {
        // Silence while a setting waits to show: the ADC may be restarting.
        confirmRead(std::nullopt);
        return;
    }
    const std::string refusal = whyNoAnswer(refusal_, receivedAny_, neverQuiet);
    const Failure failure = noAnswerFailure(path_, request_.timeoutMs, refusal);
    if (request_.watchMs) {
        // One missed reading (the ADC restarting, a glitch) is not worth
        // ending a night's log for.
        reportError(failure.message);
        return;
    }
    finish(failure);
}

void DeviceSession::onLost() {
    // Left open, a dead port reports the same error in a tight loop.
    if (port_.refusedAsInUse()) {
        finish(inUseByAnotherClientFailure(path_));
    } else if (const std::string words = port_.serverWords(); !words.empty()) {
        finish(serverHungUpFailure(path_, words));
    } else {
        finish(deviceLostFailure(path_));
    }
}

void DeviceSession::finish(const Failure& failure) {
    if (done_) {
        return;
    }
    done_ = true;
    pending_ = false;
    answerTimer_.stop();
    quietTimer_.stop();
    askAgainTimer_.stop();
    watchTimer_.stop();
    stepTimer_.stop();
    quietBeforeQuery_.stop();
    port_.close();
    if (!failure.message.empty()) {
        reportError(failure.message);
    }
    emit finished(static_cast<int>(failure.code));
}

} // namespace adcctl
