// The text of --help; the manual page adcctl.1 says the same at more length.
#pragma once

#include <string>

namespace adcctl {

std::string helpText();

// The short form printed under a usage error.
std::string usageSynopsis();

} // namespace adcctl
