// Whether a reading shows that the ADC took a setting. A setting counts as
// done only when the device reports it back, never when its bytes have left.
#pragma once

#include "frame.hpp"
#include "setting_check.hpp"
#include "switch_channels.hpp"

namespace alpaca {

bool statusConfirms(const Setting& setting, const adc::Status& status);

// The same setting as every program names it, for the shared road to its
// confirmation. Only writable channels are set.
adc::Setting adcSetting(const Setting& setting);

} // namespace alpaca
