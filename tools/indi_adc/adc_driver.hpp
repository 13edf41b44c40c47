// The INDI device for the Talvenor ADC.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <defaultdevice.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>
#include <indipropertytext.h>

#include "frame.hpp"
#include "setting_check.hpp"
#include "simulated_link.hpp"
#include "tty_link.hpp"

namespace adc::indi {

// The ADC answers a query within a few milliseconds; this leaves room for
// USB adapters and a busy host without making a wrong port slow to refuse.
inline constexpr std::chrono::milliseconds kAnswerTimeout{1500};

class AdcSerial;
class AdcTcp;

class AdcDriver : public INDI::DefaultDevice {
public:
    AdcDriver();

    const char* getDefaultName() override { return "Talvenor ADC"; }

    bool initProperties() override;
    bool updateProperties() override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                     int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                     int n) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
    void TimerHit() override;

protected:
    bool Disconnect() override;
    bool saveConfigItems(FILE* fp) override;
    // Says once, in the labels' words, which of the ADC's settings a loaded
    // configuration held and were not sent.
    bool loadConfig(bool silent = false, const char* property = nullptr) override;
    void simulationTriggered(bool enable) override;

private:
    using Clock = std::chrono::steady_clock;

    bool handshake();
    // The port or host:port of the connection in use, for messages.
    std::string connectionName();
    void poll();
    // A status read: shows what came and says when the ADC answers again.
    StatusReading readStatus(std::chrono::milliseconds timeout);
    void showStatus(const Status& status);
    // The state of the four number properties, the readings and settings.
    void setNumbersState(IPState state);

    // When the ADC does not answer or the line drops (adc_silence.cpp): the
    // messages, the states, and what waits for the ADC to answer again.
    void reportLost(const std::string& why, bool lineLost);
    // After a dead line: disconnects, once the current request is answered.
    void dropConnection();
    void finishDrop();
    // The ADC answers again: what was left waiting for it is said or done.
    void answeredAgain(const Status& status);
    void sayRestarted(const Status& status);
    void restartOverdue();
    // A setting sent while the ADC did not answer, to be sent again when it does.
    void waitForAnswer(const Setting& setting, const std::string& named);
    void sendWaiting(const Status& status);
    INDI::Property& propertyOf(Setting::Kind kind);
    bool overNetwork();
    // "Mode 1", "Correction 128", "Tilt -5": as the client's panel shows them.
    std::string named(const Setting& setting);
    void applyAll();
    void restartPolling();
    uint32_t pollPeriod() const;

    // Settings (adc_settings.cpp): sent, then read back until the ADC shows
    // them; a restart is done when the ADC answers again.
    IPState applySetting(const Setting& setting);
    void startRestart();
    // One read while a restart is under way; settles it when the ADC is back
    // or the time is up.
    void probeRestart();
    // Waits out a restart under way, for a setting asked for meanwhile.
    void waitForRestart();
    bool settingRequest(const char* name, double values[], char* names[], int n);
    bool modeRequest(ISState* states, char* names[], int n);
    bool restartRequest(ISState* states, int n);

    // Refusals (adc_refusals.cpp), each with a warning in the user's words.
    // Says so, and turns the property Alert, when a client's numbers cannot be used.
    bool refusedNumbers(const char* name, const double values[], char* const names[], int n);
    bool isDeviceSetting(const char* name) const;
    // Says so, and turns the property Alert, when a text is longer than any path.
    bool refusedTexts(const char* name, char* const texts[], int n);
    // Refuses a baud rate, connection type or search the driver cannot honour.
    bool refusedChoice(const char* name, ISState* states, char* names[], int n);
    // The mode a client's ADC_MODE request turns on, or -1 when it is not exactly one.
    int chosenMode(const ISState* states, char* const names[], int n) const;

    AdcSerial* serial_ = nullptr;
    AdcTcp* tcp_ = nullptr; // ser2net or a device server box on the network
    TtyLink link_;
    SimulatedLink simulated_;
    AdcLine* line_ = &link_; // the one of the two in use
    Status last_{};
    std::string outOfRange_; // what was last said of values out of range
    bool lost_ = false;
    int timerId_ = -1;
    int dropTimer_ = -1;
    std::optional<RestartConfirmation> restart_; // a restart under way
    bool restartOverdue_ = false; // it outlasted its patience; said when the ADC is back
    // Per Setting::Kind, a value sent while the ADC did not answer.
    std::array<std::optional<int>, 3> waiting_{};
    unsigned skippedLoad_ = 0;             // bits of Setting::Kind, and kSkippedRestart
    INDI::Property* confirming_ = nullptr; // the setting waiting to show
    Clock::time_point nextRestartProbe_{};

    INDI::PropertyNumber altitudeNP_{1};
    INDI::PropertyNumber temperatureNP_{1};
    INDI::PropertySwitch modeSP_{2};
    INDI::PropertyNumber compensationNP_{1};
    INDI::PropertyNumber tiltNP_{1};
    INDI::PropertySwitch restartSP_{1};
    INDI::PropertyText infoTP_{3}; // what the driver knows of the device
};

} // namespace adc::indi
