#include "device_session.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>

#include "commands.hpp"
#include "output.hpp"
#include "status_text.hpp"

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
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, &DeviceSession::onAnswerTimeout);
    quietTimer_.setSingleShot(true);
    quietTimer_.setInterval(adc::kQuietAfterAnswer);
    connect(&quietTimer_, &QTimer::timeout, this, &DeviceSession::onQuiet);
    stepTimer_.setSingleShot(true);
    stepTimer_.setTimerType(Qt::PreciseTimer);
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
    // Whatever came in since the last reading (line noise, a late reply) is
    // not an answer to this query: neither what was read already nor what the
    // driver still holds.
    port_.discardInput();
    check_.reset();
    refusal_.clear();
    receivedAny_ = false;
    quietTimer_.stop();
    if (!writeCommand(adc::kGetStatus)) {
        return;
    }
    pending_ = true;
    answerTimer_.start(request_.timeoutMs);
}

void DeviceSession::onReadyRead() {
    const QByteArray chunk = port_.readAll();
    if (!pending_ || done_) {
        return;
    }
    receivedAny_ = receivedAny_ || !chunk.isEmpty();
    check_.feed(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(chunk.constData()), chunk.size()));
    if (check_.refusedAny()) {
        refusal_ = check_.refusal();
    }
    // Waits for silence after a frame, and after a spoilt one before asking
    // again; a line that never falls silent never gets that far, and the
    // deadline ends the reading.
    if (check_.awaitingQuiet() || check_.refusedAny()) {
        quietTimer_.start();
    }
}

void DeviceSession::onQuiet() {
    if (!pending_ || done_) {
        return;
    }
    if (port_.inputWaiting()) {
        // Bytes came while this process was not running: the line was not
        // quiet. Reading them restarts the wait.
        quietTimer_.start();
        return;
    }
    if (auto answer = check_.takeAnswer()) {
        pending_ = false;
        answerTimer_.stop();
        if (confirming()) {
            confirmRead(answer->status);
        } else {
            printStatus(*answer);
        }
        return;
    }
    // A reply spoilt by noise, or something that was no reply: the line is
    // quiet now, so one more query within the same deadline is cheap.
    port_.readAll();
    check_.reset();
    writeCommand(adc::kGetStatus);
}

void DeviceSession::printStatus(const adc::Answer& answer) {
    std::string line;
    if (!request_.watchMs) {
        line = request_.json ? statusJson(answer.status, answer.frame) : statusLine(answer.status);
    } else {
        // A night's log needs to say when each reading came.
        const auto now = std::chrono::system_clock::now();
        line = request_.json ? statusJson(answer.status, answer.frame, utcTime(now))
                             : localTime(now) + " " + statusLine(answer.status);
    }
    switch (writeWhole(stdout, line + '\n')) {
    case Written::Whole:
        break;
    case Written::ReaderGone:
        finish({ExitCode::OutputClosed, {}});
        return;
    case Written::Failed:
        finish(
            {ExitCode::Failure, std::string("cannot write the output: ") + std::strerror(errno)});
        return;
    }
    if (!request_.json) {
        // Reported as read, as the panel shows it; people are told on the
        // side, scripts find the same in the JSON's out_of_range.
        if (const std::string note = adc::outOfRangeNote(answer.status); !note.empty()) {
            reportError("note: " + note);
        }
    }
    if (!request_.watchMs) {
        finish({ExitCode::Ok, {}});
    }
}

void DeviceSession::onAnswerTimeout() {
    if (!pending_ || done_) {
        return;
    }
    // The deadline holds whatever the line does: a reply still waiting out
    // its quiet time came too late to be heard as an answer.
    if (check_.awaitingQuiet() && refusal_.empty()) {
        refusal_ = "a reply came, but the time was up before the line had been quiet after it "
                   "for " +
                   std::to_string(adc::kQuietAfterAnswer.count()) + " ms";
    }
    giveUpReading();
}

void DeviceSession::giveUpReading() {
    pending_ = false;
    quietTimer_.stop();
    if (confirming()) {
        // Silence while a setting waits to show: the ADC may be restarting.
        confirmRead(std::nullopt);
        return;
    }
    const std::string refusal = refusal_.empty() && receivedAny_
                                    ? std::string("bytes came, but no status reply among them")
                                    : refusal_;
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
    watchTimer_.stop();
    stepTimer_.stop();
    port_.close();
    if (!failure.message.empty()) {
        reportError(failure.message);
    }
    emit finished(static_cast<int>(failure.code));
}

} // namespace adcctl
