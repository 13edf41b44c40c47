#include "half_close.hpp"

#include <winsock2.h>

namespace alpaca {

bool shutDownSending(QTcpSocket& socket) {
    socket.flush();
    if (socket.bytesToWrite() > 0 || socket.socketDescriptor() < 0) {
        return false;
    }
    return ::shutdown(static_cast<SOCKET>(socket.socketDescriptor()), SD_SEND) == 0;
}

} // namespace alpaca
