#include "half_close.hpp"

#include <sys/socket.h>

namespace alpaca {

bool shutDownSending(QTcpSocket& socket) {
    socket.flush();
    if (socket.bytesToWrite() > 0 || socket.socketDescriptor() < 0) {
        return false;
    }
    return ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR) == 0;
}

} // namespace alpaca
