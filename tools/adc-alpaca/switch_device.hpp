// The ADC as ASCOM Switch device 0: one small handler per member of the
// common interface and of ISwitchV3, found by the member's name.
#pragma once

#include <QString>
#include <functional>

#include "alpaca_request.hpp"
#include "connect_progress.hpp"
#include "device_owner.hpp"
#include "member_call.hpp"

namespace alpaca {

struct DriverIdentity {
    QString version; // DriverVersion, "2.2"
};

class SwitchDevice {
public:
    SwitchDevice(DeviceOwner& owner, DriverIdentity identity);

    enum class Found { Yes, NoSuchMember, WrongMethod };
    // Runs the member's handler, which answers through the call.
    Found call(const QString& member, MemberCall call);
    // The methods a member takes, for a 405's Allow header: "GET", "GET, PUT".
    QByteArray allowedMethods(const QString& member) const;

    DeviceOwner& owner() { return owner_; }
    ConnectProgress& progress() { return progress_; }
    const DriverIdentity& identity() const { return identity_; }

    struct Member {
        const char* name;
        Method method;
        void (*handle)(SwitchDevice& device, const MemberCall& call);
    };

private:
    DeviceOwner& owner_;
    DriverIdentity identity_;
    ConnectProgress progress_;
};

// The device's name, as the management API and Name say it.
inline constexpr const char* kDeviceName = "Talvenor Automatic ADC";

} // namespace alpaca
