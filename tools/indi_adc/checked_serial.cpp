#include "checked_serial.hpp"

#include <defaultdevice.h>
#include <indilogger.h>

#include "port_check.hpp"
#include "printable.hpp"

namespace adc::indi {

bool CheckedSerial::Connect(const char* port, uint32_t baud) {
    if (const auto refusal = portRefusal(port)) {
        DEBUGFDEVICE(getDeviceName(), INDI::Logger::DBG_ERROR, "Not opening %s: %s.",
                     adc::printable(port).c_str(), refusal->c_str());
        return false;
    }
    return Connection::Serial::Connect(port, baud);
}

} // namespace adc::indi
