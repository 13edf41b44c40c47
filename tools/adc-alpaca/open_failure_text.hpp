// A failed open of the ADC's port in words, and the Alpaca error it is.
#pragma once

#include <QString>

#include "serial_errors.hpp"

namespace alpaca {

struct OpenFailureText {
    int errorNumber;
    QString message;
};

OpenFailureText describeOpenFailure(const adc::serial::OpenError& error, const QString& port);

} // namespace alpaca
