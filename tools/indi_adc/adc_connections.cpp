#include "adc_connections.hpp"

#include <defaultdevice.h>
#include <indilogger.h>

#include "port_check.hpp"
#include "port_release.hpp"
#include "printable.hpp"

namespace adc::indi {

AdcSerial::AdcSerial(INDI::DefaultDevice* device) : Connection::Serial(device) {
    // 9600 is the first of libindi's rates. A saved configuration may have
    // chosen another; it is set back here and refused when it is loaded.
    setDefaultBaudRate(B_9600);
    BaudRateSP.nsp = 1;
}

void AdcSerial::keepOneBaudRate() {
    if (IUFindOnSwitch(&BaudRateSP) != nullptr) {
        return;
    }
    IUResetSwitch(&BaudRateSP);
    BaudRateS[0].s = ISS_ON; // 9600, the only rate offered
    BaudRateSP.s = IPS_OK;
    IDSetSwitch(&BaudRateSP, nullptr);
    if (!warned_) {
        warned_ = true;
        DEBUGFDEVICE(getDeviceName(), INDI::Logger::DBG_WARNING,
                     "%s had no rate on (a configuration saved by an earlier version?); it is %s "
                     "again, the ADC's only rate.",
                     BaudRateSP.label, BaudRateS[0].label);
    }
}

bool AdcSerial::Connect() {
    keepOneBaudRate();
    return Connection::Serial::Connect();
}

uint32_t AdcSerial::baud() {
    keepOneBaudRate();
    return Connection::Serial::baud();
}

bool AdcSerial::Connect(const char* port, uint32_t baud) {
    if (simulated && simulated()) {
        return Connection::Serial::Connect(port, baud); // opens nothing
    }
    // Every port libindi tries comes through here, the one typed and those of
    // its automatic search alike. libindi's own open would set a shell's
    // terminal raw and flush what its user typed before the handshake could
    // say no, so a port in use is left untouched.
    adc::serial::DeviceHold hold;
    if (const auto refusal = portRefusal(port, &hold)) {
        DEBUGFDEVICE(getDeviceName(), INDI::Logger::DBG_ERROR, "Port %s left alone: %s.",
                     adc::printable(port).c_str(), refusal->c_str());
        return false;
    }
    if (!Connection::Serial::Connect(port, baud)) {
        return false;
    }
    holdPort(PortFD);
    return true;
}

bool AdcSerial::processHandshake() {
    if (Connection::Serial::processHandshake()) {
        return true;
    }
    // The plugin closes the port next, straight through libindi's tty_disconnect.
    releasePort(PortFD);
    return false;
}

bool AdcSerial::Disconnect() {
    releasePort(PortFD);
    return Connection::Serial::Disconnect();
}

AdcTcp::AdcTcp(INDI::DefaultDevice* device) : Connection::TCP(device) {
    IUResetSwitch(&TcpUdpSP);
    TcpUdpS[TYPE_TCP].s = ISS_ON;
    TcpUdpSP.nsp = 1;
}

} // namespace adc::indi
