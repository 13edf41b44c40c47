// findPorts on Windows: the registry's serial-port map, as the window was
// designed around, with what SetupAPI knows of each device.
#include "port_discovery.hpp"

#include <algorithm>
#include <windows.h>

#include <setupapi.h>

#include <QHash>
#include <vector>

#include "com_port_list.hpp"

namespace adc::serial {

namespace {

// GUID_DEVINTERFACE_COMPORT and GUID_DEVCLASS_PORTS, spelled out so that no
// translation unit has to own the SDK's copies.
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

struct DeviceFacts {
    QString description;
    QString manufacturer;
    std::optional<UsbIds> ids;
};

// The port names in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, in the registry's
// order. Its value names hold backslashes (\Device\Serial0), which QSettings
// cannot read, hence RegEnumValueW.
QStringList serialCommPorts() {
    QStringList names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return names;
    }
    DWORD count = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &longestName, &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<wchar_t> name(longestName + 1);
        std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 2);
        for (DWORD i = 0; i < count; ++i) {
            DWORD nameSize = static_cast<DWORD>(name.size());
            DWORD dataSize = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
            DWORD type = 0;
            std::fill(data.begin(), data.end(), L'\0');
            if (RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &dataSize) != ERROR_SUCCESS) {
                continue;
            }
            // A driver's odd value that is no string names no port; it is
            // left out rather than ending the list and losing the ports after it.
            if (type != REG_SZ && type != REG_EXPAND_SZ) {
                continue;
            }
            // An empty value stays an (empty) entry, as the registry holds it.
            names.append(QString::fromWCharArray(data.data()).trimmed());
        }
    }
    RegCloseKey(key);
    return names;
}

QStringList deviceProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, nullptr, 0, &size);
    if (size == 0) {
        return {};
    }
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type,
                                           reinterpret_cast<BYTE*>(buffer.data()), size, nullptr)) {
        return {};
    }
    QStringList values;
    if (type == REG_MULTI_SZ) {
        for (const wchar_t* at = buffer.data(); *at != L'\0'; at += wcslen(at) + 1) {
            values.append(QString::fromWCharArray(at));
        }
    } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
        values.append(QString::fromWCharArray(buffer.data()));
    }
    return values;
}

QString devicePortName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
    const HKEY key =
        SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t name[256] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    QString port;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        port = QString::fromWCharArray(name).trimmed();
    }
    RegCloseKey(key);
    return port;
}

// What the device manager knows of each present port, by its port name in
// upper case.
void addDeviceFacts(const GUID& guid, DWORD flags, QHash<QString, DeviceFacts>& facts) {
    const HDEVINFO devices = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return;
    }
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        const QString port = devicePortName(devices, device).toUpper();
        if (port.isEmpty() || facts.contains(port)) {
            continue;
        }
        DeviceFacts f;
        f.description = deviceProperty(devices, device, SPDRP_FRIENDLYNAME).value(0);
        if (f.description.isEmpty()) {
            f.description = deviceProperty(devices, device, SPDRP_DEVICEDESC).value(0);
        }
        f.manufacturer = deviceProperty(devices, device, SPDRP_MFG).value(0);
        f.ids = usbIdsFromHardwareIds(deviceProperty(devices, device, SPDRP_HARDWAREID));
        facts.insert(port, f);
    }
    SetupDiDestroyDeviceInfoList(devices);
}

} // namespace

QList<FoundPort> findPorts() {
    QHash<QString, DeviceFacts> facts;
    addDeviceFacts(kComPortInterface, DIGCF_DEVICEINTERFACE, facts);
    addDeviceFacts(kPortsClass, 0, facts);

    QList<FoundPort> ports;
    for (const QString& name : serialCommPorts()) {
        FoundPort port;
        port.name = name;
        port.location = QStringLiteral("\\\\.\\") + name;
        const auto known = facts.constFind(name.toUpper());
        if (known != facts.constEnd()) {
            port.description = known->description;
            port.manufacturer = known->manufacturer;
            if (known->ids) {
                port.vendorId = known->ids->vendorId;
                port.productId = known->ids->productId;
            }
        }
        ports.append(port);
    }
    return ports;
}

} // namespace adc::serial
