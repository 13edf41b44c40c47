// Whether this process may still open two files or sockets: a port and its
// lock, or a lookup's socket and a connection's. Without room for them, every
// failure would read as a missing port or a dead server.
#pragma once

namespace adc::serial {

bool descriptorsLeft();

} // namespace adc::serial
