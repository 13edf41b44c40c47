#include "descriptors.hpp"

namespace adc::serial {

// Windows has no per-process descriptor limit that a port or a socket would
// meet first; running out of sockets is reported by the call that failed.
bool descriptorsLeft() {
    return true;
}

} // namespace adc::serial
