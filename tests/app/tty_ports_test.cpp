// The serial terminals the programs offer are the ones QSerialPortInfo offers, with
// the same words: on this machine; over a made-up device tree holding what this
// machine lacks, whose list is written out (libudev reads no tree but sysfs, so Qt
// cannot be asked there); and with udev records of the test's making put where
// both read them (a mount namespace of the test's own), so that Qt answers for
// how a record is read.
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tty_ports.hpp"

namespace fs = std::filesystem;

namespace {

QStringList rows(const QList<adc::serial::FoundPort>& ports) {
    QStringList out;
    for (const auto& p : ports) {
        const QString ids = p.vendorId ? QStringLiteral("%1:%2")
                                             .arg(*p.vendorId, 4, 16, QLatin1Char('0'))
                                             .arg(*p.productId, 4, 16, QLatin1Char('0'))
                                       : QStringLiteral("-");
        out << QStringList{p.name, p.location, p.description, p.manufacturer, ids}.join('|');
    }
    return out;
}

// A device tree as the kernel lays one out, and udev's records beside it.
class FakeTree {
public:
    FakeTree(fs::path sys, fs::path udevData) : sys_(std::move(sys)), data_(std::move(udevData)) {
        fs::create_directories(sys_ / "class/tty");
        fs::create_directories(data_);
    }

    // A terminal at `dir` (below devices/), with a device number; `driverOfParent`
    // names the driver of the directory above its tty/ folder, when that is a device.
    void terminal(const std::string& dir, const std::string& name, int major, int minor,
                  const std::string& parentDriver = {}) {
        const fs::path at = sys_ / "devices" / dir / name;
        fs::create_directories(at);
        write(at / "uevent", "MAJOR=" + std::to_string(major) + "\nMINOR=" + std::to_string(minor) +
                                 "\nDEVNAME=" + devname(name) + "\n");
        fs::create_symlink(fs::relative(sys_ / "class/tty", at), at / "subsystem");
        link(name, "devices/" + dir + "/" + name);
        if (!parentDriver.empty()) {
            device(fs::path(dir).parent_path().string(), parentDriver);
        }
    }
    // A device directory (a uevent file) bound to a driver.
    void device(const std::string& dir, const std::string& driver) {
        const fs::path at = sys_ / "devices" / dir;
        fs::create_directories(at);
        write(at / "uevent", "DRIVER=" + driver + "\n");
        const fs::path drivers = sys_ / "bus/any/drivers" / driver;
        fs::create_directories(drivers);
        if (!fs::is_symlink(at / "driver")) {
            fs::create_symlink(fs::relative(drivers, at), at / "driver");
        }
    }
    void link(const std::string& entry, const std::string& target) {
        fs::create_symlink("../../" + target, sys_ / "class/tty" / entry);
    }
    void record(int major, int minor, const std::string& lines) {
        write(data_ / ("c" + std::to_string(major) + ":" + std::to_string(minor)), lines);
    }

private:
    static std::string devname(std::string name) {
        std::replace(name.begin(), name.end(), '!', '/');
        return name;
    }
    static void write(const fs::path& file, const std::string& text) {
        std::ofstream(file) << text;
    }
    fs::path sys_;
    fs::path data_;
};

const char* const kUsb = "pci0000:00/0000:00:14.0/usb1";

// Every kind of terminal the programs meet, and some they should not.
void buildTree(FakeTree& t) {
    const std::string usb = kUsb;
    // An FTDI adapter as udev describes it, on a hub's fourth port.
    t.device(usb + "/1-1.4", "usb");
    t.device(usb + "/1-1.4/1-1.4:1.0", "ftdi_sio");
    t.terminal(usb + "/1-1.4/1-1.4:1.0/ttyUSB0/tty", "ttyUSB0", 188, 0, "ftdi_sio");
    t.record(188, 0,
             "S:serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\nI:1234\n"
             "E:ID_VENDOR=FTDI\nE:ID_VENDOR_ENC=FTDI\nE:ID_MODEL=FT232R_USB_UART\n"
             "E:ID_MODEL_ENC=FT232R\\x20USB\\x20UART\nE:ID_VENDOR_ID=0403\nE:ID_MODEL_ID=6001\n"
             "E:ID_SERIAL_SHORT=A50285BI\n"
             "E:ID_VENDOR_FROM_DATABASE=Future Technology Devices International, Ltd\n"
             "E:ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC\nG:systemd\n");
    // The same kind of adapter before udev has seen it: no words, no identifiers; a
    // record far larger than any udev writes counts as none.
    t.device(usb + "/1-2", "usb");
    t.device(usb + "/1-2/1-2:1.0", "ftdi_sio");
    t.terminal(usb + "/1-2/1-2:1.0/ttyUSB1/tty", "ttyUSB1", 188, 1, "ftdi_sio");
    t.record(188, 1, "E:ID_MODEL=Huge\n" + std::string(70000, '#') + "\n");
    // A CDC ACM board, one port before the hub's in the tree, with udev's odd vendor word
    // and a product number that is no number.
    t.device(usb + "/1-1", "usb");
    t.device(usb + "/1-1/1-1:1.0", "cdc_acm");
    t.terminal(usb + "/1-1/1-1:1.0/tty", "ttyACM0", 166, 0);
    t.record(166, 0,
             "E:ID_VENDOR=Arduino__www.arduino.cc_\nE:ID_MODEL=0043\nE:ID_VENDOR_ID=2341\n"
             "E:ID_MODEL_ID=zz43\nE:ID_MODEL=Uno_R3\n");
    // Serial ports: one the firmware described, 8250 placeholders with and without a
    // UART behind them, and a placeholder as newer kernels hang it (under a "port").
    t.device("pnp0/00:04", "serial");
    t.terminal("pnp0/00:04/tty", "ttyS0", 4, 64);
    t.device("platform/serial8250", "serial8250");
    t.terminal("platform/serial8250/tty", "ttyS1", 4, 65);
    t.terminal("platform/serial8250/tty", "ttyS2", 4, 66);
    t.device("platform/serial8250/serial8250:0/serial8250:0.3", "port");
    t.terminal("platform/serial8250/serial8250:0/serial8250:0.3/tty", "ttyS3", 4, 67);
    // Terminals with no device: consoles, a pty, the console itself, which are left
    // out, and Bluetooth, a null modem and a USB gadget's port, which are kept.
    t.terminal("virtual/tty", "tty0", 4, 0);
    t.terminal("virtual/tty", "tty1", 4, 1);
    t.terminal("virtual/tty", "console", 5, 1);
    t.terminal("virtual/tty", "ptyp0", 2, 0);
    t.terminal("virtual/tty", "rfcomm0", 216, 0);
    t.terminal("virtual/tty", "rfcomm256", 216, 256);
    t.terminal("virtual/tty", "rfcommX", 216, 257);
    t.terminal("virtual/tty", "tnt0", 240, 0);
    t.terminal("virtual/tty", "ttyGS0", 241, 0);
    // A link left by an adapter pulled out mid-listing, and one that leaves the tree.
    t.link("ttyUSB7", "devices/" + usb + "/1-3/1-3:1.0/ttyUSB7/tty/ttyUSB7");
    t.link("ttyUSB8", "../../../etc");
    // A name with a slash in it, which sysfs spells with '!'.
    t.device("platform/odd.0", "odd_uart");
    t.terminal("platform/odd.0/tty", "ttyOD!0", 250, 0);
}

// The 8250 placeholders that have a UART: ttyS2 only.
bool fakeUart(const QByteArray& devnode) {
    return devnode == "/dev/ttyS2";
}

const QStringList kExpected = {
    QStringLiteral("ttyACM0|/dev/ttyACM0|Uno R3|Arduino  www.arduino.cc |-"),
    QStringLiteral("ttyUSB0|/dev/ttyUSB0|FT232R USB UART|FTDI|0403:6001"),
    QStringLiteral("ttyUSB1|/dev/ttyUSB1|||-"),
    QStringLiteral("ttyOD/0|/dev/ttyOD/0|||-"),
    QStringLiteral("ttyS3|/dev/ttyS3|||-"),
    QStringLiteral("ttyS2|/dev/ttyS2|||-"),
    QStringLiteral("ttyS0|/dev/ttyS0|||-"),
    QStringLiteral("rfcomm0|/dev/rfcomm0|||-"),
    QStringLiteral("tnt0|/dev/tnt0|||-"),
    QStringLiteral("ttyGS0|/dev/ttyGS0|||-"),
};

// The first terminal of this machine's own tree that has a device behind it (only
// such terminals carry udev's words), as the udev record's name: "c4:64".
QByteArray recordOfARealPort() {
    const auto ports = adc::serial::listTtyPorts();
    for (const auto& port : ports.value_or(QList<adc::serial::FoundPort>())) {
        QFile dev(QStringLiteral("/sys/class/tty/%1/dev").arg(port.name));
        if (port.location.startsWith(QLatin1String("/dev/tty")) && dev.open(QIODevice::ReadOnly)) {
            return "c" + dev.readAll().trimmed();
        }
    }
    return {};
}

// In a child with a mount namespace of its own, where udev's database holds only
// `record` (or nothing at all, for a null record), the two listings, one line a port.
// The device tree is the kernel's own: libudev refuses one that is not sysfs.
// Empty when the child may not have a namespace.
QStringList bothListingsWithRecord(const QByteArray& name, const QByteArray& record) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const bool isolated = ::unshare(CLONE_NEWNS) == 0 &&
                              ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                              ::mount("fake", "/run", "tmpfs", 0, nullptr) == 0;
        if (!isolated) {
            ::_exit(3);
        }
        if (!record.isNull()) {
            fs::create_directories("/run/udev/data");
            std::ofstream("/run/udev/data/" + name.toStdString()) << record.toStdString();
        }
        const QByteArray out = (rows(*adc::serial::listTtyPorts()).join('\n') + "\n\n" +
                                rows(adc::serial::portsFromQt()).join('\n'))
                                   .toUtf8();
        const bool written = ::write(pipeFds[1], out.constData(), out.size()) == out.size();
        ::_exit(written ? 0 : 4);
    }
    ::close(pipeFds[1]);
    QByteArray out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    return QString::fromUtf8(out).split(QStringLiteral("\n\n"));
}

} // namespace

class TtyPortsTest : public QObject {
    Q_OBJECT
private slots:
    void sameListAsQtOnThisMachine() {
        const auto listed = adc::serial::listTtyPorts();
        QVERIFY(listed.has_value());
        QCOMPARE(rows(*listed), rows(adc::serial::portsFromQt()));
    }

    void madeUpTreeGivesQtsRules() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const fs::path root = dir.path().toStdString();
        FakeTree tree(root / "sys", root / "udev");
        buildTree(tree);
        const adc::serial::TtyRoots roots{QFile::encodeName(dir.path() + "/sys"),
                                          QFile::encodeName(dir.path() + "/udev")};
        const auto listed = adc::serial::listTtyPorts(roots, fakeUart);
        QVERIFY(listed.has_value());
        QCOMPARE(rows(*listed), kExpected);
    }

    void noTreeNoList() {
        const adc::serial::TtyRoots roots{"/nonexistent/sys", "/nonexistent/udev"};
        QVERIFY(!adc::serial::listTtyPorts(roots, fakeUart).has_value());
    }

    void udevRecordsReadAsLibudevReadsThem_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("words"); // what the port's line must show
        QTest::newRow("an FTDI adapter")
            << QByteArray("S:serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                          "I:1234\nE:ID_VENDOR=FTDI\nE:ID_MODEL=FT232R_USB_UART\n"
                          "E:ID_MODEL_ENC=FT232R\\x20USB\\x20UART\nE:ID_VENDOR_ID=0403\n"
                          "E:ID_MODEL_ID=6001\nE:ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC\n"
                          "G:systemd\n")
            << QStringLiteral("|FT232R USB UART|FTDI|0403:6001");
        QTest::newRow("a key twice, = in a value")
            << QByteArray("E:ID_MODEL=first\nE:ID_VENDOR=a=b\nE:ID_MODEL=second_one\n")
            << QStringLiteral("|second one|a=b|");
        QTest::newRow("carriage returns")
            << QByteArray("E:ID_MODEL=crlf\r\nE:ID_VENDOR=cr\rE:ID_VENDOR_ID=0403\r\n")
            << QStringLiteral("|crlf|cr|");
        QTest::newRow("no line end")
            << QByteArray("E:ID_MODEL=first\nE:ID_VENDOR=cut") << QStringLiteral("|first||");
        QTest::newRow("identifiers that are no numbers, or too big")
            << QByteArray("E:ID_MODEL=x\nE:ID_VENDOR_ID=zz\nE:ID_MODEL_ID=6001\n")
            << QStringLiteral("|x||-");
        QTest::newRow("identifiers udev never writes")
            << QByteArray("E:ID_VENDOR_ID=0x0403\nE:ID_MODEL_ID=10001\n") << QStringLiteral("|||");
        QTest::newRow("bytes past ASCII, lines that are no property")
            << QByteArray("E:ID_VENDOR=M\xc3\xbcller_GmbH\nID_MODEL=bare\nE:=empty\nE:ID_MODEL\n"
                          "\n\nE:ID_MODEL=  spaced  \n")
            << QStringLiteral("|  spaced  |M");
        QTest::newRow("an empty record") << QByteArray("") << QStringLiteral("|||-");
        QTest::newRow("no database") << QByteArray() << QStringLiteral("|||-");
    }

    void udevRecordsReadAsLibudevReadsThem() {
        QFETCH(QByteArray, record);
        QFETCH(QString, words);
        const QByteArray name = recordOfARealPort();
        if (name.isEmpty()) {
            QSKIP("this machine has no terminal with a device behind it");
        }
        const QStringList both = bothListingsWithRecord(name, record);
        if (both.isEmpty()) {
            QSKIP("no mount namespace of our own here (needs root)");
        }
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[0], both[1]);
        QVERIFY2(both[0].contains(words), qPrintable(both[0]));
    }
};

QTEST_MAIN(TtyPortsTest)
#include "tty_ports_test.moc"
