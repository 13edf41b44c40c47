#include "adc_driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "adc_connections.hpp"
#include "commands.hpp"
#include "display.hpp"
#include "out_of_range.hpp"
#include "printable.hpp"

namespace adc::indi {

namespace {

// The ADC answers a query within a few milliseconds; this leaves room for
// USB adapters and a busy host without making a wrong port slow to refuse.
constexpr std::chrono::milliseconds kAnswerTimeout{1500};
// The ADC may need a moment to act on a setting before its status shows it.
constexpr std::chrono::milliseconds kSettleTime{300};
constexpr uint32_t kDefaultPollMs = 5000;
// Each poll holds the line for a query and its quiet time; polling faster
// would only keep the ADC busy answering.
constexpr uint32_t kMinPollMs = 100;
// A restart takes the ADC off the line for a moment. Until this long after
// it, a silent ADC is restarting rather than lost, and is asked every
// kRestartProbeGap with a short deadline, so that it shows Ok as soon as it
// answers again.
constexpr std::chrono::milliseconds kRestartTime{3000};
constexpr std::chrono::milliseconds kRestartProbeTimeout{250};
constexpr uint32_t kRestartProbeGapMs = 100;

enum Mode { kModeZero, kModeOne };

} // namespace

AdcDriver::AdcDriver() {
    setVersion(ADC_VERSION_MAJOR, ADC_VERSION_MINOR);
}

bool AdcDriver::initProperties() {
    DefaultDevice::initProperties();
    setDriverInterface(AUX_INTERFACE);

    // Labels fit the label column of a client's panel (KStars squeezes anything
    // wider than "Temperature"); element labels give the unit or the range.
    altitudeNP_[0].fill("ALTITUDE", "Degrees", "%.2f", -327.68, 327.67, 0, 0);
    altitudeNP_.fill(getDeviceName(), "ADC_ALTITUDE", "Altitude", MAIN_CONTROL_TAB, IP_RO, 0,
                     IPS_IDLE);

    temperatureNP_[0].fill("TEMPERATURE", "Board (°C)", "%.2f", -327.68, 327.67, 0, 0);
    temperatureNP_.fill(getDeviceName(), "ADC_TEMPERATURE", "Temperature", MAIN_CONTROL_TAB, IP_RO,
                        0, IPS_IDLE);

    modeSP_[kModeZero].fill("MODE0", "Mode 0", ISS_ON);
    modeSP_[kModeOne].fill("MODE1", "Mode 1", ISS_OFF);
    modeSP_.fill(getDeviceName(), "ADC_MODE", "Mode", MAIN_CONTROL_TAB, IP_RW, ISR_1OFMANY, 0,
                 IPS_IDLE);

    compensationNP_[0].fill("COMPENSATION", "0 to 255", "%.0f", kCompensationMin, kCompensationMax,
                            1, 0);
    compensationNP_.fill(getDeviceName(), "ADC_COMPENSATION", "Correction", MAIN_CONTROL_TAB, IP_RW,
                         0, IPS_IDLE);

    tiltNP_[0].fill("TILT", "-80 to 80°", "%.0f", kTiltMin, kTiltMax, 1, 0);
    tiltNP_.fill(getDeviceName(), "ADC_TILT", "Tilt", MAIN_CONTROL_TAB, IP_RW, 0, IPS_IDLE);

    restartSP_[0].fill("RESTART", "Restart", ISS_OFF);
    restartSP_.fill(getDeviceName(), "ADC_RESTART", "Restart", MAIN_CONTROL_TAB, IP_RW, ISR_ATMOST1,
                    0, IPS_IDLE);

    addDebugControl();
    addConfigurationControl();
    addPollPeriodControl();
    setDefaultPollingPeriod(kDefaultPollMs);
    if (auto period = getNumber("POLLING_PERIOD"); period.isValid()) {
        period[0].setMin(kMinPollMs);
    }

    serial_ = new AdcSerial(this);
    serial_->registerHandshake([this] { return handshake(); });
    registerConnection(serial_);

    // The same ADC through a serial-over-TCP server: same handshake, same reads.
    tcp_ = new AdcTcp(this);
    tcp_->setLANSearchEnabled(false); // a scan of the subnet would knock on every door
    tcp_->registerHandshake([this] { return handshake(); });
    registerConnection(tcp_);
    return true;
}

bool AdcDriver::updateProperties() {
    DefaultDevice::updateProperties();
    if (isConnected()) {
        defineProperty(&altitudeNP_);
        defineProperty(&temperatureNP_);
        defineProperty(&modeSP_);
        defineProperty(&compensationNP_);
        defineProperty(&tiltNP_);
        defineProperty(&restartSP_);
    } else {
        for (const char* name :
             {altitudeNP_.getName(), temperatureNP_.getName(), modeSP_.getName(),
              compensationNP_.getName(), tiltNP_.getName(), restartSP_.getName()}) {
            deleteProperty(name);
        }
    }
    restartPolling();
    return true;
}

std::string AdcDriver::connectionName() {
    if (getActiveConnection() == tcp_) {
        return std::string(tcp_->host()) + ":" + std::to_string(tcp_->port());
    }
    return serial_->port();
}

bool AdcDriver::handshake() {
    link_.attach(getActiveConnection() == tcp_ ? tcp_->getPortFD() : serial_->getPortFD());
    const StatusReading reading = link_.query(kAnswerTimeout);
    if (!reading.status) {
        // The port or host is typed by a user: no control character of it reaches a log.
        LOGF_ERROR("No Talvenor ADC on %s: %s.", printable(connectionName()).c_str(),
                   reading.error.c_str());
        link_.detach();
        return false;
    }
    lost_ = false;
    // The plugin may save the configuration right after this; it should hold
    // the ADC's settings, not the defaults.
    showStatus(*reading.status);
    return true;
}

bool AdcDriver::Disconnect() {
    link_.detach();
    return DefaultDevice::Disconnect();
}

void AdcDriver::restartPolling() {
    if (timerId_ >= 0) {
        RemoveTimer(timerId_);
        timerId_ = -1;
    }
    if (isConnected()) {
        timerId_ = SetTimer(pollPeriod());
    }
}

uint32_t AdcDriver::pollPeriod() const {
    return std::max(getCurrentPollingPeriod(), kMinPollMs);
}

void AdcDriver::TimerHit() {
    if (!isConnected()) {
        timerId_ = -1;
        return;
    }
    if (std::chrono::steady_clock::now() < restartEnds_) {
        timerId_ = SetTimer(probeAfterRestart() ? pollPeriod() : kRestartProbeGapMs);
        return;
    }
    poll();
    timerId_ = SetTimer(pollPeriod());
}

bool AdcDriver::probeAfterRestart() {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        restartEnds_ - std::chrono::steady_clock::now());
    const StatusReading reading =
        link_.query(std::clamp(left, std::chrono::milliseconds{1}, kRestartProbeTimeout));
    if (reading.status) {
        restartEnds_ = {};
        showStatus(*reading.status);
        applyAll();
        return true;
    }
    if (reading.lineLost) {
        restartEnds_ = {};
        reportLost(reading.error, true);
        return true;
    }
    // Still silent: asked again shortly, and once the restart has had its
    // time, by the ordinary poll, which calls a silence a loss.
    return false;
}

void AdcDriver::poll() {
    Status status;
    if (readBack(status)) {
        showStatus(status);
        applyAll();
    }
}

bool AdcDriver::readBack(Status& status) {
    const StatusReading reading = link_.query(kAnswerTimeout);
    if (!reading.status) {
        reportLost(reading.error, reading.lineLost);
        return false;
    }
    if (lost_) {
        LOG_INFO("The ADC answers again.");
        lost_ = false;
    }
    status = *reading.status;
    return true;
}

IPState AdcDriver::applySetting(std::string_view command, const Check& check) {
    if (auto failure = link_.send(command)) {
        reportLost(*failure, true);
        return IPS_ALERT;
    }
    Status status;
    if (!readBack(status)) {
        return IPS_ALERT;
    }
    if (!check(status)) {
        std::this_thread::sleep_for(kSettleTime);
        if (!readBack(status)) {
            return IPS_ALERT;
        }
    }
    showStatus(status);
    return check(status) ? IPS_OK : IPS_ALERT;
}

void AdcDriver::showStatus(const Status& status) {
    last_ = status;
    altitudeNP_[0].setValue(status.altitude());
    temperatureNP_[0].setValue(status.temperatureHundredths() / 100.0);
    // As the ADC reports them, outside the ranges it can be set to too: a
    // client must see what the device says, not a value made to fit.
    compensationNP_[0].setValue(status.compensation);
    tiltNP_[0].setValue(status.tilt());
    for (auto* property : {&altitudeNP_, &temperatureNP_, &compensationNP_, &tiltNP_}) {
        property->setState(IPS_OK);
    }
    if (status.mode == 0 || status.mode == 1) {
        modeSP_.reset();
        modeSP_[status.mode].setState(ISS_ON);
        modeSP_.setState(IPS_OK);
    } else {
        // Not a mode this driver knows; the switches keep their last known state.
        modeSP_.setState(IPS_ALERT);
    }
    if (restartSP_.getState() != IPS_IDLE) {
        restartSP_.setState(IPS_OK); // back from a restart, or from being lost
    }
    // Said once each time it changes, not at every poll.
    if (std::string note = outOfRangeNote(status); note != outOfRange_) {
        if (!note.empty()) {
            LOGF_WARN("Shown as the ADC reports it: %s.", note.c_str());
        }
        outOfRange_ = std::move(note);
    }
    LOGF_DEBUG("Status: altitude %s°, board %s °C, compensation %d, mode %d, tilt %d",
               formatHundredths(status.altitudeRaw, 1, ".").c_str(),
               formatHundredths(status.temperatureHundredths(), 2, ".").c_str(),
               status.compensation, status.mode, status.tilt());
}

void AdcDriver::reportLost(const std::string& why, bool lineLost) {
    if (!lost_) {
        if (lineLost) {
            LOGF_ERROR("Lost the ADC: %s. Disconnected; check the cable, then connect again.",
                       why.c_str());
        } else {
            LOGF_ERROR("Lost the ADC: %s. Check its power and cable; polling goes on.",
                       why.c_str());
        }
        lost_ = true;
    }
    for (auto* property : {&altitudeNP_, &temperatureNP_, &compensationNP_, &tiltNP_}) {
        property->setState(IPS_ALERT);
    }
    modeSP_.setState(IPS_ALERT);
    restartSP_.setState(IPS_ALERT);
    applyAll();
    if (lineLost) {
        dropConnection();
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
    link_.detach();
    if (auto* connection = getActiveConnection()) {
        connection->Disconnect();
    }
    setConnected(false, IPS_ALERT);
    updateProperties();
}

bool AdcDriver::isDeviceSetting(const char* name) const {
    return name != nullptr && (modeSP_.isNameMatch(name) || compensationNP_.isNameMatch(name) ||
                               tiltNP_.isNameMatch(name) || restartSP_.isNameMatch(name));
}

void AdcDriver::applyAll() {
    altitudeNP_.apply();
    temperatureNP_.apply();
    modeSP_.apply();
    compensationNP_.apply();
    tiltNP_.apply();
    restartSP_.apply();
}

bool AdcDriver::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                            int n) {
    const bool ours = dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && name != nullptr;
    if (ours && refusedNumbers(name, values, names, n)) {
        return false;
    }
    if (ours && isDeviceSetting(name)) {
        if (!isConnected()) {
            LOG_WARN("Connect to the ADC before changing its settings.");
            return false;
        }
        if (compensationNP_.isNameMatch(name)) {
            if (!compensationNP_.update(values, names, n)) {
                compensationNP_.setState(IPS_ALERT);
                compensationNP_.apply();
                return false;
            }
            const int wanted = static_cast<int>(std::lround(compensationNP_[0].getValue()));
            const IPState state =
                applySetting(compensationCommand(wanted),
                             [wanted](const Status& s) { return s.compensation == wanted; });
            if (state != IPS_OK && !lost_) {
                LOGF_WARN("The ADC reports compensation %d after setting %d.", last_.compensation,
                          wanted);
            }
            compensationNP_.setState(state);
            applyAll();
            return true;
        }
        if (tiltNP_.isNameMatch(name)) {
            if (!tiltNP_.update(values, names, n)) {
                tiltNP_.setState(IPS_ALERT);
                tiltNP_.apply();
                return false;
            }
            const int wanted = static_cast<int>(std::lround(tiltNP_[0].getValue()));
            const IPState state = applySetting(
                tiltCommand(wanted), [wanted](const Status& s) { return s.tilt() == wanted; });
            if (state != IPS_OK && !lost_) {
                LOGF_WARN("The ADC reports tilt %d after setting %d.", last_.tilt(), wanted);
            }
            tiltNP_.setState(state);
            applyAll();
            return true;
        }
    }
    const bool handled = DefaultDevice::ISNewNumber(dev, name, values, names, n);
    if (handled && name != nullptr && std::strcmp(name, "POLLING_PERIOD") == 0) {
        restartPolling(); // a shorter period should not wait out the longer one
    }
    return handled;
}

bool AdcDriver::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                            int n) {
    const bool ours = dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && name != nullptr;
    if (ours && refusedChoice(name, states, names, n)) {
        return true;
    }
    if (ours && isDeviceSetting(name)) {
        if (!isConnected()) {
            LOG_WARN("Connect to the ADC before changing its settings.");
            return false;
        }
        if (modeSP_.isNameMatch(name)) {
            const int wanted = chosenMode(states, names, n);
            if (wanted < 0) {
                LOG_WARN("ADC_MODE refused: turn on one of MODE0 and MODE1. Nothing was sent.");
                modeSP_.setState(IPS_ALERT);
                modeSP_.apply();
                return false;
            }
            modeSP_.reset();
            modeSP_[wanted].setState(ISS_ON);
            const IPState state = applySetting(
                modeCommand(wanted), [wanted](const Status& s) { return s.mode == wanted; });
            if (state != IPS_OK && !lost_) {
                LOGF_WARN("The ADC reports mode %d after setting Mode%d.", last_.mode, wanted);
            }
            modeSP_.setState(state);
            applyAll();
            return true;
        }
        if (restartSP_.isNameMatch(name)) {
            if (std::find(states, states + n, ISS_ON) == states + n) {
                restartSP_.apply(); // releasing the button restarts nothing
                return true;
            }
            restartSP_.reset();
            if (auto failure = link_.send(kReset)) {
                reportLost(*failure, true);
                return true;
            }
            // Busy until the ADC answers again, which is asked for shortly
            // after and every moment until then, without calling the
            // silence of a restart a loss.
            LOG_INFO("Restarting the ADC.");
            restartSP_.setState(IPS_BUSY);
            restartSP_.apply();
            restartEnds_ = std::chrono::steady_clock::now() + kRestartTime;
            if (timerId_ >= 0) {
                RemoveTimer(timerId_);
            }
            timerId_ = SetTimer(kRestartProbeGapMs);
            return true;
        }
    }
    return DefaultDevice::ISNewSwitch(dev, name, states, names, n);
}

bool AdcDriver::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    if (dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && name != nullptr &&
        refusedTexts(name, texts, n)) {
        return true;
    }
    return DefaultDevice::ISNewText(dev, name, texts, names, n);
}

bool AdcDriver::saveConfigItems(FILE* fp) {
    DefaultDevice::saveConfigItems(fp);
    modeSP_.save(fp);
    compensationNP_.save(fp);
    tiltNP_.save(fp);
    return true;
}

} // namespace adc::indi
