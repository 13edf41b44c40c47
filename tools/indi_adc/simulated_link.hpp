// The ADC of the Simulation option: the same simulated device adc-sim
// answers from, reached without a port, as INDI's own simulators are.
#pragma once

#include <optional>

#include "adc_line.hpp"
#include "simulated_device.hpp"

namespace adc::indi {

class SimulatedLink : public AdcLine {
public:
    // A freshly powered ADC: its defaults, its sky moving from now on.
    void attach();
    bool attached() const override { return device_.has_value(); }
    void detach() override { device_.reset(); }
    std::optional<std::string> send(std::string_view text) override;
    StatusReading query(std::chrono::milliseconds timeout) override;

private:
    std::optional<sim::SimulatedDevice> device_;
};

} // namespace adc::indi
