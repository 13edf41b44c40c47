#include "device_owner.hpp"

#include <iterator>

#include "alpaca_reply.hpp"
#include "commands.hpp"
#include "open_failure_text.hpp"
#include "setting_confirmation.hpp"

namespace alpaca {

namespace {

const QString kLostText = QStringLiteral("device lost (unplugged or the line failed); check the "
                                         "cable and connect again");

} // namespace

DeviceOwner::DeviceOwner(QString portName, std::unique_ptr<adc::serial::SerialLink> link,
                         DeviceTiming timing, QObject* parent)
    : QObject(parent), portName_(std::move(portName)), link_(std::move(link)), timing_(timing),
      source_(*link_, timing.patience) {
    link_->CommName = portName_;
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, &DeviceOwner::onPause);
    connect(&source_, &StatusSource::answered, this, &DeviceOwner::onAnswered);
    connect(&source_, &StatusSource::unanswered, this, &DeviceOwner::onUnanswered);
    connect(link_.get(), &adc::serial::SerialLink::deviceLost, this,
            [this] { onLinkLost(kDeviceLost, portName_ + QStringLiteral(": ") + kLostText); });
    connect(link_.get(), &adc::serial::SerialLink::inUseByAnotherClient, this, [this] {
        onLinkLost(kPortInUse,
                   portName_ + QStringLiteral(": in use by another client of the server (the "
                                              "panel, the INDI driver, adcctl?)"));
    });
}

DeviceOwner::~DeviceOwner() {
    shutDown();
}

void DeviceOwner::connectClient(std::uint32_t clientId, DeviceDone done) {
    Job* open = openUnderway();
    const std::size_t held = clients_.size() + (open ? open->clients.size() : 0);
    if (held >= kMostClients && !clients_.contains(clientId) &&
        !(open && open->clients.contains(clientId))) {
        done({kInvalidOperation,
              QStringLiteral("%1 clients are connected, the most there may be; one must "
                             "disconnect first")
                  .arg(kMostClients),
              {}});
        return;
    }
    if (open) {
        open->clients.insert(clientId);
        open->waiters.push_back(std::move(done));
        return;
    }
    const bool closing = std::any_of(queue_.begin(), queue_.end(),
                                     [](const Job& job) { return job.kind == Kind::Close; });
    if (link_->isOpen() && !closing) {
        clients_.insert(clientId);
        done({});
        return;
    }
    enqueue({Kind::Open, {clientId}, {}, {std::move(done)}});
}

// The open that a client asking now would share: the one under way or
// waiting, unless a close comes after it.
DeviceOwner::Job* DeviceOwner::openUnderway() {
    Job* open = current_ && current_->kind == Kind::Open ? &*current_ : nullptr;
    for (Job& job : queue_) {
        if (job.kind == Kind::Open) {
            open = &job;
        } else if (job.kind == Kind::Close) {
            open = nullptr;
        }
    }
    return open;
}

void DeviceOwner::disconnectClient(std::uint32_t clientId, DeviceDone done) {
    clients_.erase(clientId);
    if (current_ && current_->kind == Kind::Open) {
        current_->clients.erase(clientId);
    }
    // An open still waiting that no client wants any more is dropped, so
    // that a client connecting and disconnecting in a loop queues nothing.
    std::vector<DeviceDone> dropped;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->kind != Kind::Open || (it->clients.erase(clientId), !it->clients.empty())) {
            ++it;
            continue;
        }
        std::move(it->waiters.begin(), it->waiters.end(), std::back_inserter(dropped));
        it = queue_.erase(it);
    }
    const bool opening = current_ && current_->kind == Kind::Open;
    // Told once the queue is as it stays: a waiter's reply may ask for more.
    const auto tellDropped = [&dropped] {
        for (const DeviceDone& waiter : dropped) {
            waiter({kNotConnected, QStringLiteral("disconnected before the port was opened"), {}});
        }
    };
    if (clients_.empty() && (link_->isOpen() || opening)) {
        if (!queue_.empty() && queue_.back().kind == Kind::Close) {
            if (done) {
                queue_.back().waiters.push_back(std::move(done));
            }
        } else {
            std::vector<DeviceDone> waiters;
            if (done) {
                waiters.push_back(std::move(done));
            }
            enqueue({Kind::Close, {clientId}, {}, std::move(waiters)});
        }
        tellDropped();
        return;
    }
    tellDropped();
    if (done) {
        done({});
    }
}

bool DeviceOwner::connected(std::uint32_t clientId) const {
    return link_->isOpen() && clients_.contains(clientId);
}

bool DeviceOwner::freshReading() const {
    return last_ && lastAge_.isValid() && lastAge_.elapsed() < timing_.shareReadingFor.count();
}

void DeviceOwner::readStatus(DeviceDone done) {
    if (link_->isOpen() && freshReading()) {
        done({0, {}, last_->status});
        return;
    }
    // A reading already on its way answers this client too.
    if (current_ && current_->kind == Kind::Read) {
        current_->waiters.push_back(std::move(done));
        return;
    }
    for (Job& job : queue_) {
        if (job.kind == Kind::Read) {
            job.waiters.push_back(std::move(done));
            return;
        }
    }
    enqueue({Kind::Read, {}, {}, {std::move(done)}});
}

void DeviceOwner::applySetting(const Setting& setting, DeviceDone done) {
    enqueue({Kind::Set, {}, setting, {std::move(done)}});
}

void DeviceOwner::restart(DeviceDone done) {
    enqueue({Kind::Restart, {}, {}, {std::move(done)}});
}

void DeviceOwner::enqueue(Job job) {
    queue_.push_back(std::move(job));
    if (!current_) {
        runNext();
    }
}

void DeviceOwner::runNext() {
    while (!current_ && !queue_.empty()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
        lastUnanswered_.clear();
        jobClock_.start();
        switch (current_->kind) {
        case Kind::Open:
            startOpen();
            break;
        case Kind::Close:
            if (clients_.empty() && link_->isOpen()) {
                closePort();
                emit logLine(portName_ + QStringLiteral(": closed, no client left"));
            }
            finishJob({});
            break;
        case Kind::Read:
            if (!link_->isOpen()) {
                finishJob({kNotConnected, QStringLiteral("not connected"), {}});
                break;
            }
            source_.ask();
            break;
        case Kind::Set:
            if (!link_->isOpen()) {
                finishJob({kNotConnected, QStringLiteral("not connected"), {}});
                break;
            }
            confirm_.emplace(adcSetting(current_->setting), adc::SettingConfirmation::Clock::now());
            if (writeCommand(settingCommand(current_->setting))) {
                followSetting(confirm_->sent(adc::SettingConfirmation::Clock::now()));
            }
            break;
        case Kind::Restart:
            if (!link_->isOpen()) {
                finishJob({kNotConnected, QStringLiteral("not connected"), {}});
                break;
            }
            if (writeCommand(std::string(adc::kReset))) {
                // A board that has not begun to restart yet could still answer.
                pause_.start(timing_.confirmGap);
            }
            break;
        }
    }
}

void DeviceOwner::startOpen() {
    if (link_->isOpen()) {
        clients_.insert(current_->clients.begin(), current_->clients.end());
        finishJob({});
        return;
    }
    const std::uint64_t ticket = ++openTicket_;
    link_->StartCommLater([this, ticket](const std::optional<adc::serial::OpenError>& failure) {
        if (ticket == openTicket_ && current_ && current_->kind == Kind::Open) {
            onOpened(failure);
        }
    });
}

void DeviceOwner::onOpened(const std::optional<adc::serial::OpenError>& failure) {
    if (failure) {
        const auto text = describeOpenFailure(*failure, portName_);
        problem_ = text.message;
        emit logLine(text.message);
        finishJob({text.errorNumber, text.message, {}});
        return;
    }
    emit logLine(portName_ + QStringLiteral(": opened"));
    source_.ask(); // is there an ADC on this port?
}

bool DeviceOwner::writeCommand(const std::string& text) {
    const auto bytes = adc::frameCommand(text);
    if (link_->WriteCommData(reinterpret_cast<const char*>(bytes.data()),
                             static_cast<qsizetype>(bytes.size()))) {
        return true;
    }
    const QString message = portName_ + QStringLiteral(": the command could not be sent");
    emit logLine(message);
    finishJob({kDeviceWriteFailed, message, {}});
    return false;
}

void DeviceOwner::onAnswered(const adc::Status& status) {
    last_ = TimedReading{status, QDateTime::currentDateTime()};
    lastAge_.start();
    if (!current_) {
        return;
    }
    switch (current_->kind) {
    case Kind::Open:
        clients_.insert(current_->clients.begin(), current_->clients.end());
        problem_.clear();
        finishJob({0, {}, status});
        return;
    case Kind::Read:
    case Kind::Restart:
        finishJob({0, {}, status});
        return;
    case Kind::Set:
        followSetting(confirm_->read(status, adc::SettingConfirmation::Clock::now()));
        return;
    case Kind::Close:
        return;
    }
}

void DeviceOwner::onUnanswered(const QString& reason) {
    if (!current_) {
        return;
    }
    lastUnanswered_ = reason;
    const QString message = portName_ + QStringLiteral(": ") + reason;
    switch (current_->kind) {
    case Kind::Open:
        // Nothing there answers as an ADC: the port is not kept.
        closePort();
        problem_ = message;
        emit logLine(message);
        finishJob({kDeviceNoAnswer, message, {}});
        return;
    case Kind::Read:
        emit logLine(message);
        finishJob({kDeviceNoAnswer, message, {}});
        return;
    case Kind::Set:
        followSetting(confirm_->read(std::nullopt, adc::SettingConfirmation::Clock::now()));
        return;
    case Kind::Restart:
        if (jobClock_.elapsed() >= timing_.restartPatience.count()) {
            const QString text =
                portName_ + QStringLiteral(": the ADC did not answer again within %1 s after "
                                           "the restart")
                                .arg(static_cast<double>(timing_.restartPatience.count()) / 1000.0);
            emit logLine(text);
            finishJob({kDeviceNoAnswer, text, {}});
            return;
        }
        source_.ask();
        return;
    case Kind::Close:
        return;
    }
}

void DeviceOwner::followSetting(const adc::ConfirmStep& step) {
    using namespace std::chrono;
    const auto now = adc::SettingConfirmation::Clock::now();
    switch (step.action) {
    case adc::ConfirmAction::Send:
        // The ADC was away (restarting) or kept another value: the command
        // names the value, so sending it again is harmless.
        if (writeCommand(settingCommand(current_->setting))) {
            followSetting(confirm_->sent(now));
        }
        return;
    case adc::ConfirmAction::Read:
        pause_.start(std::max(milliseconds(0), ceil<milliseconds>(step.at - now)));
        return;
    case adc::ConfirmAction::Confirmed:
        finishJob({0, {}, confirm_->lastReported()});
        return;
    case adc::ConfirmAction::NotTaken: {
        const adc::Status reported = *confirm_->lastReported();
        const QString message =
            portName_ +
            QStringLiteral(": the ADC did not take the setting; it reports %1")
                .arg(QString::fromStdString(reportedValue(current_->setting, reported)));
        emit logLine(message);
        finishJob({kSettingNotTaken, message, reported});
        return;
    }
    case adc::ConfirmAction::NoAnswer: {
        const QString message = portName_ + QStringLiteral(": ") + lastUnanswered_;
        emit logLine(message);
        finishJob({kDeviceNoAnswer, message, {}});
        return;
    }
    }
}

void DeviceOwner::onPause() {
    if (current_ && link_->isOpen()) {
        source_.ask();
    }
}

void DeviceOwner::finishJob(const DeviceResult& result) {
    if (!current_) {
        return;
    }
    source_.cancel();
    pause_.stop();
    const std::vector<DeviceDone> waiters = std::move(current_->waiters);
    current_.reset();
    for (const DeviceDone& done : waiters) {
        done(result);
    }
    // Started from the loop: a waiter's reply must not run the next exchange
    // inside its own call.
    QMetaObject::invokeMethod(this, &DeviceOwner::runNext, Qt::QueuedConnection);
}

void DeviceOwner::failAll(int errorNumber, const QString& message) {
    ++openTicket_; // an open under way is no longer anyone's
    finishJob({errorNumber, message, {}});
    std::deque<Job> waiting;
    waiting.swap(queue_);
    for (Job& job : waiting) {
        if (job.kind == Kind::Open) {
            queue_.push_back(std::move(job)); // a fresh open may well succeed
            continue;
        }
        for (const DeviceDone& done : job.waiters) {
            done({errorNumber, message, {}});
        }
    }
}

void DeviceOwner::onLinkLost(int errorNumber, const QString& message) {
    // The link has already closed itself.
    problem_ = message;
    clients_.clear();
    lastAge_.invalidate();
    emit logLine(message);
    failAll(errorNumber, message);
}

void DeviceOwner::closePort() {
    source_.cancel();
    lastAge_.invalidate(); // kept for the setup page, shared with nobody
    link_->StopComm();
}

void DeviceOwner::shutDown() {
    failAll(kDeviceLost, QStringLiteral("the server is shutting down"));
    queue_.clear();
    clients_.clear();
    if (link_->isOpen() || link_->isOpening()) {
        closePort();
    }
}

} // namespace alpaca
