/*
 * Supplies the QSerialPort-backed link to callers that know only SerialLink.
 */
#include "serial_port_link.hpp"

#include "qt_serial_link.hpp"

namespace adc::serial {

std::unique_ptr<SerialLink> makeSerialPortLink(QObject* parent) {
    return std::make_unique<QtSerialLink>(parent);
}

} // namespace adc::serial
