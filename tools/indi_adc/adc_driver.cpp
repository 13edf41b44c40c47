#include "adc_driver.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "adc_connections.hpp"
#include "commands.hpp"
#include "display.hpp"
#include "out_of_range.hpp"
#include "printable.hpp"

namespace adc::indi {

namespace {

constexpr uint32_t kDefaultPollMs = 5000;
// Each poll holds the line for a query and its quiet time; polling faster
// would only keep the ADC busy answering.
constexpr uint32_t kMinPollMs = 100;

enum Mode { kModeZero, kModeOne };
enum Info { kInfoPort, kInfoLastRead, kInfoVersion };
// The ADC's settings a loaded configuration held, in the order the panel lists them.
enum Skipped : unsigned {
    kSkippedMode = 1,
    kSkippedCompensation = 2,
    kSkippedTilt = 4,
    kSkippedRestart = 8,
};

// "Mode", "Mode and Tilt", "Mode, Correction and Tilt".
std::string listed(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    }
    return text;
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[32] = "?";
    if (gmtime_r(&now, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    }
    return text;
}

// Values outside what the ADC can be set to are named by the labels the client
// shows: "Correction 256 is outside 0 to 255 and Tilt 90 is outside -80 to 80".
constexpr adc::FieldLabels kClientLabels{"Mode", "Mode 0", "Mode 1", "Correction", "Tilt"};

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

    infoTP_[kInfoPort].fill("PORT", "Port", "not connected");
    infoTP_[kInfoLastRead].fill("LAST_READING", "Last read", "none yet");
    infoTP_[kInfoVersion].fill("VERSION", "Version", ADC_VERSION_TEXT);
    infoTP_.fill(getDeviceName(), "ADC_INFO", "Device", INFO_TAB, IP_RO, 0, IPS_IDLE);
    // Registered, not defined: every getProperties defines what is registered.
    registerProperty(infoTP_);

    // Debug, Simulation, Configuration and Polling, as INDI's own drivers have them.
    addAuxControls();
    setDefaultPollingPeriod(kDefaultPollMs);
    if (auto period = getNumber("POLLING_PERIOD"); period.isValid()) {
        period[0].setMin(kMinPollMs);
    }

    serial_ = new AdcSerial(this);
    serial_->registerHandshake([this] { return handshake(); });
    serial_->simulated = [this] { return isSimulation(); };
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
        defineProperty(altitudeNP_);
        defineProperty(temperatureNP_);
        defineProperty(modeSP_);
        defineProperty(compensationNP_);
        defineProperty(tiltNP_);
        defineProperty(restartSP_);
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
    if (line_ == &simulated_) {
        return "the simulated ADC";
    }
    if (overNetwork()) {
        return std::string(tcp_->host()) + ":" + std::to_string(tcp_->port());
    }
    return serial_->port();
}

bool AdcDriver::handshake() {
    if (isSimulation()) {
        // As INDI's simulators do: no port, the ADC's answers made up here.
        simulated_.attach();
        line_ = &simulated_;
    } else {
        link_.attach(getActiveConnection() == tcp_ ? tcp_->getPortFD() : serial_->getPortFD());
        line_ = &link_;
    }
    const StatusReading reading = line_->query(kAnswerTimeout);
    if (!reading.status) {
        // The port or host is typed by a user: no control character of it reaches a log.
        LOGF_ERROR("No ADC answers %s %s. Check the %s and that the ADC is powered, then "
                   "connect again. Reason: %s.",
                   overNetwork() ? "at" : "on", printable(connectionName()).c_str(),
                   overNetwork() ? "server's address" : "port", reading.error.c_str());
        line_->detach();
        return false;
    }
    lost_ = false;
    // The ADC keeps its own settings: they are read and shown, never replaced
    // by saved ones.
    showStatus(*reading.status);
    infoTP_[kInfoPort].setText(printable(connectionName()));
    infoTP_.setState(IPS_OK);
    infoTP_.apply();
    return true;
}

bool AdcDriver::Disconnect() {
    line_->detach();
    waiting_ = {}; // the ADC keeps what it has; the next connection shows it
    restartOverdue_ = false;
    if (restart_) {
        restart_.reset();
        restartSP_.setState(IPS_IDLE);
    }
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
    if (restart_) {
        probeRestart();
        if (restart_) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(nextRestartProbe_ - Clock::now());
            timerId_ = SetTimer(static_cast<uint32_t>(std::max<long>(1, wait.count())));
            return;
        }
    } else {
        poll();
    }
    if (isConnected()) {
        timerId_ = SetTimer(pollPeriod());
    } else {
        timerId_ = -1;
    }
}

void AdcDriver::poll() {
    const StatusReading reading = readStatus(kAnswerTimeout);
    if (!reading.status) {
        reportLost(reading.error, reading.lineLost);
        return;
    }
    // Not from readStatus: a setting's own reads come through there.
    sendWaiting(*reading.status);
}

StatusReading AdcDriver::readStatus(std::chrono::milliseconds timeout) {
    StatusReading reading = line_->query(timeout);
    if (reading.status) {
        showStatus(*reading.status);
        if (lost_) {
            lost_ = false;
            answeredAgain(*reading.status);
        }
        applyAll();
    }
    return reading;
}

void AdcDriver::showStatus(const Status& status) {
    last_ = status;
    altitudeNP_[0].setValue(status.altitude());
    temperatureNP_[0].setValue(status.temperatureHundredths() / 100.0);
    // As the ADC reports them, outside the ranges it can be set to too: a
    // client must see what the device says, not a value made to fit.
    compensationNP_[0].setValue(status.compensation);
    tiltNP_[0].setValue(status.tilt());
    setNumbersState(IPS_OK);
    if (status.mode == 0 || status.mode == 1) {
        modeSP_.reset();
        modeSP_[status.mode].setState(ISS_ON);
        modeSP_.setState(IPS_OK);
    } else {
        // Not a mode this driver knows; the switches keep their last known state.
        modeSP_.setState(IPS_ALERT);
    }
    if (confirming_ != nullptr) {
        confirming_->setState(IPS_BUSY); // until the ADC shows the setting, or plainly will not
    }
    // Said once each time it changes, not at every poll.
    if (std::string note = adc::outOfRangeWords(status, kClientLabels); note != outOfRange_) {
        if (!note.empty()) {
            LOGF_WARN("Shown as the ADC reports it: %s, which the ADC cannot be set to.",
                      note.c_str());
        }
        outOfRange_ = std::move(note);
    }
    infoTP_[kInfoLastRead].setText(utcNow());
    infoTP_.setState(IPS_OK);
    LOGF_DEBUG("Status: %s %s°, %s %s °C, %s %d, %s %d, %s %d", altitudeNP_.getLabel(),
               formatHundredths(status.altitudeRaw, 1, ".").c_str(), temperatureNP_.getLabel(),
               formatHundredths(status.temperatureHundredths(), 2, ".").c_str(), modeSP_.getLabel(),
               status.mode, compensationNP_.getLabel(), status.compensation, tiltNP_.getLabel(),
               status.tilt());
}

void AdcDriver::setNumbersState(IPState state) {
    // One by one: INDI 2 keeps the address of its property objects to itself.
    altitudeNP_.setState(state);
    temperatureNP_.setState(state);
    compensationNP_.setState(state);
    tiltNP_.setState(state);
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
    infoTP_.apply();
}

bool AdcDriver::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                            int n) {
    const bool ours = dev != nullptr && std::strcmp(dev, getDeviceName()) == 0 && name != nullptr;
    if (ours && isDeviceSetting(name) && isConfigLoading()) {
        // A configuration saved by an earlier version holds the ADC's
        // settings; the ADC keeps its own, so nothing of it is sent.
        skippedLoad_ |= compensationNP_.isNameMatch(name) ? kSkippedCompensation : kSkippedTilt;
        return true;
    }
    if (ours && refusedNumbers(name, values, names, n)) {
        return false;
    }
    if (ours && isDeviceSetting(name)) {
        return settingRequest(name, values, names, n);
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
    if (ours && isDeviceSetting(name) && isConfigLoading()) {
        skippedLoad_ |= modeSP_.isNameMatch(name) ? kSkippedMode : kSkippedRestart;
        return true;
    }
    if (ours && refusedChoice(name, states, names, n)) {
        return true;
    }
    if (ours && isDeviceSetting(name)) {
        if (!isConnected()) {
            LOG_WARN("Connect to the ADC before changing its settings.");
            return false;
        }
        if (modeSP_.isNameMatch(name)) {
            return modeRequest(states, names, n);
        }
        if (restartSP_.isNameMatch(name)) {
            return restartRequest(states, n);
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
    // What is the computer's: the connection, port or address, polling. The
    // mode, correction and tilt are the ADC's, which keeps them itself; saved
    // here they would be sent back over newer ones at the next start.
    return DefaultDevice::saveConfigItems(fp);
}

bool AdcDriver::loadConfig(bool silent, const char* property) {
    skippedLoad_ = 0;
    const bool loaded = DefaultDevice::loadConfig(silent, property);
    std::vector<std::string> skipped;
    for (const auto& [bit, label] : {std::pair{kSkippedMode, modeSP_.getLabel()},
                                     std::pair{kSkippedCompensation, compensationNP_.getLabel()},
                                     std::pair{kSkippedTilt, tiltNP_.getLabel()},
                                     std::pair{kSkippedRestart, restartSP_.getLabel()}}) {
        if ((skippedLoad_ & bit) != 0) {
            skipped.emplace_back(label);
        }
    }
    if (!skipped.empty()) {
        LOGF_INFO("The saved %s %s not sent: the ADC keeps its own settings, shown as it "
                  "reports them.",
                  listed(skipped).c_str(), skipped.size() == 1 ? "was" : "were");
    }
    skippedLoad_ = 0;
    return loaded;
}

void AdcDriver::simulationTriggered(bool enable) {
    if (isConnected() && (line_ == &simulated_) != enable) {
        LOGF_INFO("Simulation is %s: it takes effect at the next Connect.", enable ? "on" : "off");
    }
}

} // namespace adc::indi
