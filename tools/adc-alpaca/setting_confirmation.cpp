#include "setting_confirmation.hpp"

#include "setting_check.hpp"

namespace alpaca {

bool statusConfirms(const Setting& setting, const adc::Status& status) {
    // Every program that sets the ADC agrees on what shows a setting taken.
    switch (setting.channel) {
    case kMode:
        return adc::confirms({adc::Setting::Kind::Mode, setting.value}, status);
    case kCompensation:
        return adc::confirms({adc::Setting::Kind::Compensation, setting.value}, status);
    case kTilt:
        return adc::confirms({adc::Setting::Kind::Tilt, setting.value}, status);
    default:
        return false; // a read-only channel is never set
    }
}

} // namespace alpaca
