// libindidriver supplies main() and the ISxxx entry points; they reach the
// one device object through DefaultDevice's registry.
#include <memory>

#include "adc_driver.hpp"

namespace {
const std::unique_ptr<adc::indi::AdcDriver> driver = std::make_unique<adc::indi::AdcDriver>();
}
