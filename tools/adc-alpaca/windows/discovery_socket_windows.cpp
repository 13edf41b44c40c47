// Windows: Qt's ReuseAddressHint is SO_REUSEADDR there, which lets several
// servers share the port; there is no SO_REUSEPORT.
#include "discovery_socket.hpp"

namespace alpaca {

bool bindDiscoverySocket(QUdpSocket& socket, quint16 port, QString* error) {
    if (!socket.bind(QHostAddress::AnyIPv4, port,
                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        *error = socket.errorString();
        return false;
    }
    return true;
}

} // namespace alpaca
