// Giving back a serial port's exclusive claim before it is closed.
//
// libindi claims a serial port with TIOCEXCL when it opens it. A real adapter
// forgets the claim on its last close, but a pseudo-terminal, a socat link or
// ser2net's tty keeps it while its other end lives: every later open by a
// normal user then fails as "busy", the driver's own reconnect included. So
// the driver clears the claim (TIOCNXCL) itself before the port is closed: on
// Disconnect, on a refused handshake, on a lost device, and when the process
// exits or is ended by SIGTERM, SIGINT, SIGHUP or SIGQUIT. Only SIGKILL (what
// indiserver uses to stop a driver) leaves it behind.
#pragma once

namespace adc::indi {

// Notes fd as the port the driver holds open, so that an exit or a fatal
// signal gives it back too. The first call installs the exit and signal hooks.
void holdPort(int fd);

// Clears the exclusive claim on fd, a port about to be closed, and forgets it.
void releasePort(int fd);

} // namespace adc::indi
