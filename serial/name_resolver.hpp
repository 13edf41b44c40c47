// One blocking look-up of a host name by the system's resolver. host_lookup.hpp
// puts the limit on how long anyone waits for it.
#pragma once

#include <string>

#include "host_lookup.hpp"

namespace adc::serial {

// Addresses in the resolver's order, each once; an error text when none.
HostLookup resolveHostNow(const std::string& host);

} // namespace adc::serial
