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
      road_(*link_, {timing.patience, timing.confirmGap, timing.restartPatience}) {
    link_->CommName = portName_;
    connect(&road_, &adc::serial::AdcRoad::readingCame, this, [this](const adc::Reading& r) {
        last_ = TimedReading{r.status, QDateTime::currentDateTime()};
        lastAge_.start();
    });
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
        const auto toRoad = [this](const adc::serial::RoadResult& result) { onRoad(result); };
        if (current_->kind != Kind::Open && current_->kind != Kind::Close && !link_->isOpen()) {
            finishJob({kNotConnected, QStringLiteral("not connected"), {}});
            continue;
        }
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
            road_.readStatus(toRoad);
            break;
        case Kind::Set:
            road_.applySetting(adcSetting(current_->setting), toRoad);
            break;
        case Kind::Restart:
            road_.restart(toRoad);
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
    road_.clear(); // a new line: what the last one did says nothing
    // Is there an ADC on this port?
    road_.readStatus([this](const adc::serial::RoadResult& result) { onOpenRead(result); });
}

void DeviceOwner::onOpenRead(const adc::serial::RoadResult& result) {
    if (!current_ || current_->kind != Kind::Open) {
        return;
    }
    if (result.outcome == adc::serial::RoadResult::Outcome::Read) {
        clients_.insert(current_->clients.begin(), current_->clients.end());
        problem_.clear();
        finishJob({0, {}, result.reading->status});
        return;
    }
    // Nothing there answers as an ADC: the port is not kept.
    const QString message = portName_ + QStringLiteral(": ") + result.why;
    closePort();
    problem_ = message;
    emit logLine(message);
    finishJob({result.outcome == adc::serial::RoadResult::Outcome::NotSent ? kDeviceWriteFailed
                                                                           : kDeviceNoAnswer,
               message,
               {}});
}

void DeviceOwner::onRoad(const adc::serial::RoadResult& result) {
    if (!current_) {
        return;
    }
    using Road = adc::serial::RoadResult::Outcome;
    std::optional<adc::Status> status;
    if (result.reading) {
        status = result.reading->status;
    }
    switch (result.outcome) {
    case Road::Read:
    case Road::Confirmed:
        finishJob({0, {}, status});
        return;
    case Road::NotTaken: {
        const QString message =
            portName_ + QStringLiteral(": the ADC did not take the setting; it reports %1")
                            .arg(QString::fromStdString(reportedValue(current_->setting, *status)));
        emit logLine(message);
        finishJob({kSettingNotTaken, message, status});
        return;
    }
    case Road::NoAnswer: {
        const QString message = portName_ + QStringLiteral(": ") + result.why;
        emit logLine(message);
        finishJob({kDeviceNoAnswer, message, {}});
        return;
    }
    case Road::NotSent: {
        const QString message = portName_ + QStringLiteral(": the command could not be sent");
        emit logLine(message);
        finishJob({kDeviceWriteFailed, message, {}});
        return;
    }
    }
}

void DeviceOwner::finishJob(const DeviceResult& result) {
    if (!current_) {
        return;
    }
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
    road_.clear();
    problem_ = message;
    clients_.clear();
    lastAge_.invalidate();
    emit logLine(message);
    failAll(errorNumber, message);
}

void DeviceOwner::closePort() {
    road_.clear();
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
