// What the status line says of a setting: what was sent, at once, and, when
// the ADC does not show it in the end, what it reports instead.
#pragma once

#include <QString>

#include "adc_road.hpp"
#include "setting_check.hpp"

namespace adc {

// "Current status: set ...", as each button says it when its command goes out.
QString sentLine(const Setting& setting);

// The sentence that replaces it when the road ends without the ADC showing
// the setting; empty when it shows it (nothing more changes).
QString settingOutcomeLine(const Setting& setting, const serial::RoadResult& result);

// The same after a restart: empty once the ADC answers again.
QString restartOutcomeLine(const serial::RoadResult& result);

} // namespace adc
