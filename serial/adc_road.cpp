#include "adc_road.hpp"

#include "commands.hpp"

namespace adc::serial {

namespace {

RoadResult outcome(RoadResult::Outcome what, std::optional<Reading> reading = {},
                   QString why = {}) {
    RoadResult result;
    result.outcome = what;
    result.reading = std::move(reading);
    result.why = std::move(why);
    return result;
}

} // namespace

AdcRoad::AdcRoad(SerialLink& link, RoadTiming timing, QObject* parent)
    : QObject(parent), link_(link), timing_(timing), read_(link) {
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &AdcRoad::onPause);
    connect(&read_, &StatusRead::answered, this, &AdcRoad::onAnswered);
    connect(&read_, &StatusRead::unanswered, this, &AdcRoad::onUnanswered);
    connect(&read_, &StatusRead::notSent, this, [this] {
        finish(outcome(RoadResult::Outcome::NotSent, {},
                       QStringLiteral("the query could not be sent")));
    });
}

void AdcRoad::readStatus(RoadDone done) {
    enqueue({Kind::Read, {}, std::move(done)});
}

void AdcRoad::applySetting(const Setting& setting, RoadDone done) {
    enqueue({Kind::Set, setting, std::move(done)});
}

void AdcRoad::restart(RoadDone done) {
    enqueue({Kind::Restart, {}, std::move(done)});
}

bool AdcRoad::readQueued() const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [](const Exchange& e) { return e.kind == Kind::Read; });
}

void AdcRoad::clear() {
    closed_ = false;
    queue_.clear();
    current_.reset();
    confirm_.reset();
    restartDeadline_.reset();
    pause_.stop();
    read_.forgetLine();
}

void AdcRoad::lineClosed() {
    queue_.clear();
    closed_ = true;
    if (!current_ || current_->kind != Kind::Read || !read_.asking()) {
        current_.reset();
    }
    confirm_.reset();
    restartDeadline_.reset();
    pause_.stop();
    read_.drain();
}

void AdcRoad::enqueue(Exchange exchange) {
    queue_.push_back(std::move(exchange));
    if (!current_) {
        runNext();
    }
}

void AdcRoad::runNext() {
    if (current_ || queue_.empty() || closed_) {
        return;
    }
    current_ = std::move(queue_.front());
    queue_.pop_front();
    lastUnanswered_.clear();
    lastReading_.reset();
    switch (current_->kind) {
    case Kind::Read:
        read_.ask(timing_.patience);
        return;
    case Kind::Set:
        confirm_.emplace(current_->setting, SettingConfirmation::Clock::now());
        if (write(settingCommand(current_->setting))) {
            follow(confirm_->sent(SettingConfirmation::Clock::now()));
        }
        return;
    case Kind::Restart:
        if (write(std::string(kReset))) {
            restartDeadline_ = SettingConfirmation::Clock::now() + timing_.restartPatience;
            // A board that has not begun to restart yet could still answer.
            pause_.start(timing_.restartGap);
        }
        return;
    }
}

bool AdcRoad::write(const std::string& text) {
    const auto bytes = frameCommand(text);
    const auto at = link_.now();
    if (link_.WriteCommData(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size()))) {
        read_.wrote(at);
        return true;
    }
    finish(
        outcome(RoadResult::Outcome::NotSent, {}, QStringLiteral("the command could not be sent")));
    return false;
}

void AdcRoad::onAnswered(const Reading& reading) {
    lastReading_ = reading;
    emit readingCame(reading);
    if (!current_) {
        return;
    }
    switch (current_->kind) {
    case Kind::Read:
        finish(outcome(RoadResult::Outcome::Read, reading));
        return;
    case Kind::Restart:
        finish(outcome(RoadResult::Outcome::Confirmed, reading));
        return;
    case Kind::Set:
        follow(confirm_->read(reading.status, SettingConfirmation::Clock::now()));
        return;
    }
}

void AdcRoad::onUnanswered(const QString& reason) {
    if (!current_) {
        return;
    }
    lastUnanswered_ = reason;
    switch (current_->kind) {
    case Kind::Read:
        finish(outcome(RoadResult::Outcome::NoAnswer, {}, reason));
        return;
    case Kind::Set:
        follow(confirm_->read(std::nullopt, SettingConfirmation::Clock::now()));
        return;
    case Kind::Restart:
        if (SettingConfirmation::Clock::now() + kConfirmReadGap >= *restartDeadline_) {
            finish(
                outcome(RoadResult::Outcome::NoAnswer, {},
                        QStringLiteral("the ADC did not answer again within %1 s after the "
                                       "restart")
                            .arg(static_cast<double>(timing_.restartPatience.count()) / 1000.0)));
            return;
        }
        pause_.start(kConfirmReadGap);
        return;
    }
}

void AdcRoad::follow(const ConfirmStep& step) {
    using namespace std::chrono;
    const auto now = SettingConfirmation::Clock::now();
    switch (step.action) {
    case ConfirmAction::Send:
        // The ADC was away (restarting) or kept another value: the command
        // names the value, so sending it again is harmless.
        if (write(settingCommand(current_->setting))) {
            follow(confirm_->sent(now));
        }
        return;
    case ConfirmAction::Read:
        pause_.start(std::max(milliseconds(0), ceil<milliseconds>(step.at - now)));
        return;
    case ConfirmAction::Confirmed:
    case ConfirmAction::NotTaken: {
        RoadResult result =
            outcome(step.action == ConfirmAction::Confirmed ? RoadResult::Outcome::Confirmed
                                                            : RoadResult::Outcome::NotTaken,
                    lastReading_);
        result.sends = confirm_->sends();
        finish(result);
        return;
    }
    case ConfirmAction::NoAnswer: {
        RoadResult result = outcome(RoadResult::Outcome::NoAnswer, lastReading_, lastUnanswered_);
        result.sends = confirm_->sends();
        finish(result);
        return;
    }
    }
}

void AdcRoad::onPause() {
    if (current_) {
        read_.ask(timing_.patience);
    }
}

void AdcRoad::finish(const RoadResult& result) {
    if (!current_) {
        return;
    }
    read_.cancel();
    pause_.stop();
    const RoadDone done = std::move(current_->done);
    current_.reset();
    confirm_.reset();
    restartDeadline_.reset();
    if (done) {
        done(result);
    }
    // From the loop: a caller's answer must not run the next exchange inside
    // its own call.
    QMetaObject::invokeMethod(this, &AdcRoad::runNext, Qt::QueuedConnection);
}

} // namespace adc::serial
