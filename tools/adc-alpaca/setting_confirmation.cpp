#include "setting_confirmation.hpp"

namespace alpaca {

bool statusConfirms(const Setting& setting, const adc::Status& status) {
    switch (setting.channel) {
    case kMode:
        return status.mode == setting.value;
    case kCompensation:
        return status.compensation == setting.value;
    case kTilt:
        return status.tilt() == setting.value;
    default:
        return false;
    }
}

} // namespace alpaca
