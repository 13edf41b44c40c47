// libindi's serial connection, asking first whether the port is free to take
// (port_check): libindi's own open would set the line of a shell's terminal
// raw and flush what its user typed before the handshake could say no.
#pragma once

#include <connectionplugins/connectionserial.h>

namespace adc::indi {

class CheckedSerial : public Connection::Serial {
public:
    using Connection::Serial::Serial;

protected:
    // Every port libindi tries goes through here, the one typed and those
    // of its automatic search alike.
    bool Connect(const char* port, uint32_t baud) override;
};

} // namespace adc::indi
