// What the driver asks of the ADC, whatever carries it: the port or server
// (TtyLink), or the simulated ADC of the Simulation option.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "status_reader.hpp"

namespace adc::indi {

class AdcLine {
public:
    virtual ~AdcLine() = default;
    virtual bool attached() const = 0;
    virtual void detach() = 0;
    // Writes one command. Returns the failure text, or nothing on success.
    virtual std::optional<std::string> send(std::string_view text) = 0;
    // Asks for the status and waits up to timeout for the answer.
    virtual StatusReading query(std::chrono::milliseconds timeout) = 0;
};

} // namespace adc::indi
