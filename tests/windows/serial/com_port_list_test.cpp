// USB ids out of hardware ids.
#include <gtest/gtest.h>
#include <initializer_list>

#include "com_port_list.hpp"

using adc::serial::UsbIds;
using adc::serial::usbIdsFromHardwareIds;

namespace {

// Lets the rows below write ids as plain literals; fromLatin1 is enough because the ids are ASCII.
QStringList list(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) {
        out.append(QString::fromLatin1(n));
    }
    return out;
}

} // namespace

// Each row pairs the whole id list of one port with the ids expected from it, or nullopt. Both
// numbers must be exactly four hex digits: "VID_040" is one short, "VID_04031" one long and
// "VID_04G3" has a letter outside hex, so all three give none. Letter case does not matter:
// "Vid_1a86" gives 0x1a86.
TEST(ComPortList, UsbIdsFromHardwareIds) {
    const struct {
        QStringList ids;
        std::optional<UsbIds> expected;
    } cases[] = {
        {list({"USB\\VID_0403&PID_6001&REV_0600", "USB\\VID_0403&PID_6001"}),
         UsbIds{0x0403, 0x6001}},
        // FTDI's own bus driver joins with +.
        {list({"FTDIBUS\\COMPORT&VID_0403&PID_6015", "FTDIBUS\\VID_0403+PID_6015+DK0AHAJZA\\0000"}),
         UsbIds{0x0403, 0x6015}},
        {list({"USB\\Vid_1a86&Pid_7523&Rev_0264"}), UsbIds{0x1a86, 0x7523}},
        {list({"USB\\VID_10C4&PID_EA60&MI_00"}), UsbIds{0x10c4, 0xea60}},
        // The first id that holds both wins.
        {list({"USB\\VID_0403", "USB\\VID_067B&PID_2303"}), UsbIds{0x067b, 0x2303}},
        // A built-in port, a Bluetooth one, and broken ids: none.
        {list({"ACPI\\PNP0501", "*PNP0501"}), std::nullopt},
        {list({"BTHENUM\\{00001101-0000-1000-8000-00805f9b34fb}_VID&0001005d_PID&223b"}),
         std::nullopt},
        {list({"USB\\VID_040&PID_6001"}), std::nullopt},
        {list({"USB\\VID_04031&PID_6001"}), std::nullopt},
        {list({"USB\\VID_04G3&PID_6001"}), std::nullopt},
        {list({"USB\\VID_0403&PID_60"}), std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The joined ids name the failing row, since every row fails on this same line.
        EXPECT_EQ(usbIdsFromHardwareIds(c.ids), c.expected) << c.ids.join(u',').toStdString();
    }
}
