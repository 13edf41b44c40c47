#include "winsock_start.hpp"

#include <winsock2.h>

namespace adc::serial {

int startWinsock() {
    // Never cleaned up: sockets handed to Qt live until the program ends.
    static const int result = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

} // namespace adc::serial
