// line_state PATH: prints the line settings and modem-control lines of a serial
// port as its driver reports them (termios and TIOCMGET), without changing them,
// e.g. "9600 8N1 flow none dtr on rts on". The rig runs it while another program
// holds the port, to see what that program asked of the driver.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

long baud(speed_t speed) {
    constexpr struct {
        speed_t code;
        long bits;
    } kSpeeds[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                   {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    for (const auto& s : kSpeeds) {
        if (s.code == speed) {
            return s.bits;
        }
    }
    return -1;
}

int dataBits(tcflag_t cflag) {
    const tcflag_t size = cflag & CSIZE;
    return size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
}

const char* flow(const termios& t) {
    const bool hardware = (t.c_cflag & CRTSCTS) != 0;
    const bool software = (t.c_iflag & (IXON | IXOFF)) != 0;
    if (hardware && software) {
        return "rtscts+xonxoff";
    }
    return hardware ? "rtscts" : software ? "xonxoff" : "none";
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: line_state PATH\n");
        return 2;
    }
    // Non-blocking, so that a port without carrier opens at once; no controlling terminal.
    const int fd = ::open(argv[1], O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    termios t{};
    int lines = 0;
    if (::tcgetattr(fd, &t) != 0 || ::ioctl(fd, TIOCMGET, &lines) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        ::close(fd);
        return 1;
    }
    ::close(fd);
    const char parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
    std::printf("%ld %d%c%d flow %s dtr %s rts %s\n", baud(::cfgetospeed(&t)), dataBits(t.c_cflag),
                parity, (t.c_cflag & CSTOPB) != 0 ? 2 : 1, flow(t),
                (lines & TIOCM_DTR) != 0 ? "on" : "off", (lines & TIOCM_RTS) != 0 ? "on" : "off");
    return 0;
}
