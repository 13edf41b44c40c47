// Winsock must be started once per process before any socket or lookup call.
#pragma once

namespace adc::serial {

// Starts Winsock 2.2 the first time it is called; the error code of
// WSAStartup when it failed (then every later call says the same), 0 otherwise.
int startWinsock();

} // namespace adc::serial
