// The INDI device for the Talvenor ADC.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <defaultdevice.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>

#include "frame.hpp"
#include "tty_link.hpp"

namespace adc::indi {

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

private:
    using Check = std::function<bool(const Status&)>;

    bool handshake();
    // The port or host:port of the connection in use, for messages.
    std::string connectionName();
    void poll();
    // While a restart may still be under way: asks whether the ADC is back.
    // True once that is settled: it answered, or the line was lost.
    bool probeAfterRestart();
    // Sends a setting, reads the status back and says whether check holds
    // for it. Every property is refreshed from the read-back on the way.
    IPState applySetting(std::string_view command, const Check& check);
    bool readBack(Status& status);
    void showStatus(const Status& status);
    void reportLost(const std::string& why, bool lineLost);
    // After a dead line: disconnects, once the current request is answered.
    void dropConnection();
    void finishDrop();
    void applyAll();
    void restartPolling();
    uint32_t pollPeriod() const;
    // Says so, and turns the property Alert, when a client's numbers cannot be used.
    bool refusedNumbers(const char* name, const double values[], char* const names[], int n);
    bool isDeviceSetting(const char* name) const;
    // Says so, and turns the property Alert, when a text is longer than any path.
    bool refusedTexts(const char* name, char* const texts[], int n);
    // Refuses a baud rate or connection type the ADC cannot use.
    bool refusedChoice(const char* name, ISState* states, char* names[], int n);
    // The mode a client's ADC_MODE request turns on, or -1 when it is not exactly one.
    int chosenMode(const ISState* states, char* const names[], int n) const;

    AdcSerial* serial_ = nullptr;
    AdcTcp* tcp_ = nullptr; // ser2net or a device server box on the network
    TtyLink link_;
    Status last_{};
    std::string outOfRange_; // what was last said of values out of range
    bool lost_ = false;
    int timerId_ = -1;
    int dropTimer_ = -1;
    std::chrono::steady_clock::time_point restartEnds_{}; // past: no restart under way

    INDI::PropertyNumber altitudeNP_{1};
    INDI::PropertyNumber temperatureNP_{1};
    INDI::PropertySwitch modeSP_{2};
    INDI::PropertyNumber compensationNP_{1};
    INDI::PropertyNumber tiltNP_{1};
    INDI::PropertySwitch restartSP_{1};
};

} // namespace adc::indi
