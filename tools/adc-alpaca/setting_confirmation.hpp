// Whether a reading shows that the ADC took a setting. A setting counts as
// done only when the device reports it back, never when its bytes have left.
#pragma once

#include "frame.hpp"
#include "switch_channels.hpp"

namespace alpaca {

bool statusConfirms(const Setting& setting, const adc::Status& status);

} // namespace alpaca
