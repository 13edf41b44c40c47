#include "setting_confirmation.hpp"

#include "setting_check.hpp"

namespace alpaca {

adc::Setting adcSetting(const Setting& setting) {
    switch (setting.channel) {
    case kCompensation:
        return {adc::Setting::Kind::Compensation, setting.value};
    case kTilt:
        return {adc::Setting::Kind::Tilt, setting.value};
    default:
        return {adc::Setting::Kind::Mode, setting.value};
    }
}

bool statusConfirms(const Setting& setting, const adc::Status& status) {
    // Every program that sets the ADC agrees on what shows a setting taken.
    if (setting.channel != kMode && setting.channel != kCompensation && setting.channel != kTilt) {
        return false; // a read-only channel is never set
    }
    return adc::confirms(adcSetting(setting), status);
}

} // namespace alpaca
