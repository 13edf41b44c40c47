// libindi's serial and network connections, narrowed to what the ADC can use:
// a serial port at 9600 baud, or a serial-over-TCP server (ser2net) over TCP.
#pragma once

#include <cstdint>
#include <functional>

#include <connectionplugins/connectionserial.h>
#include <connectionplugins/connectiontcp.h>

namespace adc::indi {

// The ADC talks only at 9600 baud: the baud rate property offers that alone.
inline constexpr const char* kOnlyBaudRate = "9600";
// A serial-over-TCP server streams bytes; datagrams would lose and reorder them.
inline constexpr const char* kOnlyConnectionType = "TCP";
// The driver connects to the address given; it never scans the network.
inline constexpr const char* kOnlyLanSearch = "INDI_DISABLED";

class AdcSerial : public Connection::Serial {
public:
    explicit AdcSerial(INDI::DefaultDevice* device);
    // Puts 9600 back on when no baud rate is (a configuration saved by an
    // earlier version, a client's request), which libindi cannot connect with.
    bool Connect() override;
    bool Disconnect() override;
    uint32_t baud() override;
    // Whether the driver's Simulation is on: then no port is looked at or opened.
    std::function<bool()> simulated;

protected:
    bool Connect(const char* port, uint32_t baud) override;

private:
    void keepOneBaudRate();
    bool warned_ = false;

protected:
    bool processHandshake() override;
};

class AdcTcp : public Connection::TCP {
public:
    explicit AdcTcp(INDI::DefaultDevice* device);
};

} // namespace adc::indi
