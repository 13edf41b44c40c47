// Ends what the server sends on a connection and keeps reading what the
// client still sends. Closing outright with the client's bytes unread makes
// the kernel reset the connection, and a reset can take the reply with it
// before the client has read it; after a half close the client reads the
// reply to its end and closes in turn. Each platform does it its own way.
#pragma once

#include <QTcpSocket>

namespace alpaca {

// False when Qt still holds bytes unsent or the system refuses; the caller
// then closes as usual.
bool shutDownSending(QTcpSocket& socket);

} // namespace alpaca
