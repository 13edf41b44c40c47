/*
 * Tests for room by holding /dev/null open twice at once, then closing both; open errors other
 * than a descriptor shortage do not count.
 */
#include "descriptors.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace adc::serial {

bool descriptorsLeft() {
    int fds[2] = {-1, -1};
    bool left = true;
    for (int& fd : fds) {
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
            left = false;
        }
    }
    for (const int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return left;
}

} // namespace adc::serial
