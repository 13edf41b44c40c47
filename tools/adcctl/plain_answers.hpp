// What adcctl answers without touching a port: a command line it refuses,
// the help and the version.
#pragma once

#include <optional>

#include "request.hpp"

namespace adcctl {

// The exit code when the answer needed no port; nothing otherwise.
std::optional<int> answerWithoutPort(const ParsedRequest& parsed);

} // namespace adcctl
