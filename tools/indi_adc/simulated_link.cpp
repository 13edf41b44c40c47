#include "simulated_link.hpp"

#include "device_commands.hpp"

namespace adc::indi {

void SimulatedLink::attach() {
    device_.emplace(false, sim::Clock::now());
}

std::optional<std::string> SimulatedLink::send(std::string_view text) {
    if (!device_) {
        return "the simulated ADC is not connected";
    }
    // As the device reads it: a text it does not know changes nothing.
    if (const auto command = parseCommandText(text)) {
        if (command->kind == DeviceCommand::Kind::Reset) {
            device_->restoreDefaults(); // it boots at once
        } else {
            device_->apply(*command);
        }
    }
    return std::nullopt;
}

StatusReading SimulatedLink::query(std::chrono::milliseconds) {
    if (!device_) {
        return {std::nullopt, "the simulated ADC is not connected", true};
    }
    return {device_->status(sim::Clock::now()), {}, false};
}

} // namespace adc::indi
