// The whole of adcctl, on Qt: everything the quick status read does not
// take (the list, settings, watches, tcp:// names, and every port it could
// not plainly open) runs there, with the same arguments.
#pragma once

#include <string>

namespace adcctl {

// Replaces this process with the full program. Returns only when it could
// not be started, with the reason.
std::string runFullProgram(char** argv);

} // namespace adcctl
