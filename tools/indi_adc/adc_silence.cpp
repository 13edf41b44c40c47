// When the ADC does not answer or its line drops: one message in the user's
// words (a cable on a serial port, the server or the network over TCP), the
// properties' states, and what waits for the ADC to answer again: a restart
// that outlasted its patience, a setting sent while nothing answered.
#include <memory>

#include "adc_connections.hpp"
#include "adc_driver.hpp"
#include "printable.hpp"

namespace adc::indi {

namespace {

std::size_t indexOf(Setting::Kind kind) {
    return static_cast<std::size_t>(kind);
}

} // namespace

bool AdcDriver::overNetwork() {
    return line_ != &simulated_ && getActiveConnection() == tcp_;
}

std::string AdcDriver::named(const Setting& setting) {
    if (setting.kind == Setting::Kind::Mode) {
        return "Mode " + std::to_string(setting.value);
    }
    const char* label = setting.kind == Setting::Kind::Compensation ? compensationNP_.getLabel()
                                                                    : tiltNP_.getLabel();
    return std::string(label) + " " + std::to_string(setting.value);
}

INDI::Property& AdcDriver::propertyOf(Setting::Kind kind) {
    switch (kind) {
    case Setting::Kind::Mode:
        return modeSP_;
    case Setting::Kind::Compensation:
        return compensationNP_;
    case Setting::Kind::Tilt:
        break;
    }
    return tiltNP_;
}

void AdcDriver::reportLost(const std::string& why, bool lineLost) {
    // The words of libindi or the reader go last, as the reason: the
    // sentence itself says what happened and what to do.
    const std::string where = printable(connectionName());
    if (!lost_) {
        if (lineLost && overNetwork()) {
            LOGF_ERROR("Lost the ADC at %s, so the driver disconnected. Check that the server "
                       "runs and the network reaches it, then connect again. Reason: %s.",
                       where.c_str(), why.c_str());
        } else if (lineLost) {
            LOGF_ERROR("Lost the ADC on %s, so the driver disconnected. Check the cable, then "
                       "connect again. Reason: %s.",
                       where.c_str(), why.c_str());
        } else {
            LOGF_ERROR("The ADC %s %s does not answer. Check its power and cable; polling goes "
                       "on. Reason: %s.",
                       overNetwork() ? "at" : "on", where.c_str(), why.c_str());
        }
        lost_ = true;
    }
    setNumbersState(IPS_ALERT);
    modeSP_.setState(IPS_ALERT);
    if (restart_) {
        restart_.reset(); // what was asked of the restart cannot be seen now
        restartSP_.setState(IPS_ALERT);
    }
    infoTP_.setState(IPS_ALERT);
    infoTP_.apply();
    applyAll();
    if (lineLost) {
        dropConnection();
    }
}

void AdcDriver::restartOverdue() {
    // A long boot is not a loss: the ADC is asked at every poll, and its
    // return ends the restart the way a quick one ends.
    restart_.reset();
    restartOverdue_ = true;
    restartSP_.setState(IPS_ALERT);
    if (!lost_) {
        LOGF_WARN("The ADC on %s has not answered within %lld s of the restart. Polling goes on; "
                  "the driver says what the ADC reports when it answers.",
                  printable(connectionName()).c_str(),
                  static_cast<long long>(kConfirmWindow.count() / 1000));
        lost_ = true;
    }
    reportLost({}, false);
}

void AdcDriver::sayRestarted(const Status& status) {
    restartSP_.setState(IPS_OK);
    LOGF_INFO("The ADC restarted and now reports Mode %d, correction %d, tilt %d.", status.mode,
              status.compensation, status.tilt());
}

void AdcDriver::answeredAgain(const Status& status) {
    if (restartOverdue_) {
        restartOverdue_ = false;
        sayRestarted(status);
    } else {
        LOG_INFO("The ADC answers again.");
    }
}

void AdcDriver::waitForAnswer(const Setting& setting, const std::string& what) {
    waiting_[indexOf(setting.kind)] = setting.value;
    LOGF_WARN("%s is not set: the ADC on %s does not answer. It is sent again when the ADC "
              "answers.",
              what.c_str(), printable(connectionName()).c_str());
    lost_ = true; // said, in the setting's words
    reportLost({}, false);
}

void AdcDriver::sendWaiting(const Status& status) {
    for (const auto kind :
         {Setting::Kind::Mode, Setting::Kind::Compensation, Setting::Kind::Tilt}) {
        auto& value = waiting_[indexOf(kind)];
        if (!value || !isConnected() || lost_) {
            continue;
        }
        const Setting setting{kind, *value};
        value.reset();
        INDI::Property& property = propertyOf(kind);
        // The ADC may have taken it when it came back (a command held in the line).
        IPState state = confirms(setting, status) ? IPS_OK : IPS_BUSY;
        if (state == IPS_BUSY) {
            property.setState(IPS_BUSY);
            property.apply();
            confirming_ = std::addressof(property);
            state = applySetting(setting);
            confirming_ = nullptr;
        }
        if (state == IPS_OK) {
            LOGF_INFO("%s is set: the ADC answers again and reports it.", named(setting).c_str());
        }
        property.setState(state);
        applyAll();
    }
}

void AdcDriver::dropConnection() {
    if (dropTimer_ >= 0) {
        return;
    }
    // Not from inside the request or poll that found the line dead: it goes on
    // to publish its properties, which the disconnect deletes.
    dropTimer_ = IEAddTimer(
        0, [](void* self) { static_cast<AdcDriver*>(self)->finishDrop(); }, this);
}

void AdcDriver::finishDrop() {
    dropTimer_ = -1;
    if (!isConnected()) {
        return; // the client disconnected first
    }
    // A dead line cannot be used again: the driver lets go of it, so that
    // CONNECTION tells the client, and one Connect opens the port afresh.
    // The loss was reported already; DefaultDevice::Disconnect would add an
    // "offline" message to it.
    line_->detach();
    waiting_ = {};
    restartOverdue_ = false;
    if (auto* connection = getActiveConnection()) {
        connection->Disconnect();
    }
    setConnected(false, IPS_ALERT);
    updateProperties();
}

} // namespace adc::indi
