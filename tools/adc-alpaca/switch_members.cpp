// The members' handlers. Each checks what it was given in the order the API
// asks (the channel first, then its own values, then the connection) and
// answers once.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include "connection_members.hpp"
#include "shown_text.hpp"
#include "switch_device.hpp"

namespace alpaca {

namespace {

using Call = MemberCall;

const ChannelInfo& infoOf(int id) {
    return channels()[static_cast<std::size_t>(id)];
}

bool requireConnected(SwitchDevice& device, const Call& call) {
    if (device.owner().connected(call.clientId)) {
        return true;
    }
    Outcome outcome =
        Outcome::error(kNotConnected, QStringLiteral("not connected: set Connected to true first"));
    if (!device.owner().lastProblem().isEmpty() && !device.owner().portOpen()) {
        outcome.errorMessage +=
            QStringLiteral(" (last problem: %1)").arg(device.owner().lastProblem());
    }
    call.reply(outcome);
    return false;
}

Outcome deviceError(const DeviceResult& result) {
    return Outcome::error(result.errorNumber, result.message);
}

QJsonValue valueJson(int id, const adc::Status& status) {
    if (infoOf(id).step < 1) {
        return hundredthsValue(channelHundredths(id, status));
    }
    return QJsonValue(channelValue(id, status));
}

// The channel's value in a reading, or the error naming what the ADC
// reports when that lies outside the channel's range.
template <typename Fn> Outcome channelOutcome(int id, const adc::Status& status, Fn value) {
    const std::string outside = outsideRange(id, status);
    if (!outside.empty()) {
        return Outcome::error(kReadingOutOfRange,
                              QStringLiteral("%1: %2").arg(QString::fromUtf8(infoOf(id).name),
                                                           QString::fromStdString(outside)));
    }
    return Outcome::ok(value());
}

// Reads (or shares) a status and answers with the Outcome fn makes of it.
template <typename Fn> void withReading(SwitchDevice& device, const Call& call, Fn fn) {
    if (!requireConnected(device, call)) {
        return;
    }
    device.owner().readStatus([reply = call.reply, fn](const DeviceResult& result) {
        if (result.errorNumber != 0 || !result.status) {
            reply(deviceError(result));
            return;
        }
        reply(fn(*result.status));
    });
}

// written: the value as the client wrote it, for the message that refuses it.
void applyValue(SwitchDevice& device, const Call& call, int id, double value,
                const QString& written) {
    const auto request = settingFor(id, value);
    if (!request.setting) {
        const ChannelInfo& info = infoOf(id);
        call.reply(Outcome::error(
            kInvalidValue,
            request.fault == SettingFault::NotFinite
                ? QStringLiteral("%1 takes a finite number, not %2").arg(info.name, shown(written))
                : QStringLiteral("%1 takes %2 to %3, not %4")
                      .arg(info.name)
                      .arg(info.min)
                      .arg(info.max)
                      .arg(shown(written))));
        return;
    }
    if (!requireConnected(device, call)) {
        return;
    }
    device.owner().applySetting(*request.setting, [reply = call.reply](const DeviceResult& r) {
        reply(r.errorNumber != 0 ? deviceError(r) : Outcome::ok());
    });
}

void refuseReadOnly(const Call& call, int id) {
    call.reply(
        Outcome::error(kNotImplemented, QStringLiteral("%1 is read-only").arg(infoOf(id).name)));
}

// --- common members -------------------------------------------------------

// Best endeavours, as the interface asks: a value the reading cannot give
// (outside its channel's range, or no reading at all when the ADC did not
// answer) is left out rather than failing the whole list; only a port that
// is not open, or lost, fails it.
void getDeviceState(SwitchDevice& device, const Call& call) {
    if (!requireConnected(device, call)) {
        return;
    }
    device.owner().readStatus([reply = call.reply](const DeviceResult& result) {
        if (result.errorNumber != 0 && result.errorNumber != kDeviceNoAnswer) {
            reply(deviceError(result));
            return;
        }
        QJsonArray items;
        const auto add = [&](const QString& name, const QJsonValue& value) {
            items.append(
                QJsonObject{{QStringLiteral("Name"), name}, {QStringLiteral("Value"), value}});
        };
        const auto readable = [&](int id) {
            return result.status && outsideRange(id, *result.status).empty();
        };
        for (int id = 0; id < kChannelCount; ++id) {
            if (readable(id)) {
                add(QStringLiteral("GetSwitch%1").arg(id),
                    channelValue(id, *result.status) > infoOf(id).min);
            }
        }
        for (int id = 0; id < kChannelCount; ++id) {
            if (readable(id)) {
                add(QStringLiteral("GetSwitchValue%1").arg(id), valueJson(id, *result.status));
            }
        }
        for (int id = 0; id < kChannelCount; ++id) {
            add(QStringLiteral("StateChangeComplete%1").arg(id), true);
        }
        add(QStringLiteral("TimeStamp"),
            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        reply(Outcome::ok(items));
    });
}

void getDescription(SwitchDevice&, const Call& call) {
    call.reply(Outcome::ok(QStringLiteral("Talvenor Automatic ADC: compensation, tilt and mode "
                                          "to set, altitude and board temperature to read")));
}

void getDriverInfo(SwitchDevice& device, const Call& call) {
    call.reply(Outcome::ok(QStringLiteral("adc-alpaca %1, the ASCOM Alpaca server of the "
                                          "Talvenor ADC tools")
                               .arg(device.identity().version)));
}

void getDriverVersion(SwitchDevice& device, const Call& call) {
    call.reply(Outcome::ok(device.identity().version));
}

void getInterfaceVersion(SwitchDevice&, const Call& call) {
    call.reply(Outcome::ok(3));
}

void getName(SwitchDevice&, const Call& call) {
    call.reply(Outcome::ok(QString::fromLatin1(kDeviceName)));
}

void getSupportedActions(SwitchDevice&, const Call& call) {
    call.reply(Outcome::ok(QJsonArray{QStringLiteral("Restart")}));
}

void putAction(SwitchDevice& device, const Call& call) {
    const auto action = call.required(QStringLiteral("Action"));
    if (!action) {
        return;
    }
    // Action names are case-insensitive.
    if (action->compare(u"Restart", Qt::CaseInsensitive) != 0) {
        call.reply(Outcome::error(
            kActionNotImplemented,
            QStringLiteral("no action '%1'; the one action is Restart").arg(shown(*action))));
        return;
    }
    if (!requireConnected(device, call)) {
        return;
    }
    emit device.owner().logLine(QStringLiteral("client %1 at %2 restarts the ADC")
                                    .arg(call.clientId)
                                    .arg(call.peer.toString()));
    device.owner().restart([reply = call.reply](const DeviceResult& r) {
        reply(r.errorNumber != 0 ? deviceError(r) : Outcome::ok(QString()));
    });
}

void putCommand(SwitchDevice&, const Call& call) {
    call.reply(Outcome::error(kNotImplemented,
                              QStringLiteral("raw commands are not offered; use the switches "
                                             "and the Restart action")));
}

// --- ISwitchV3 ------------------------------------------------------------

void getMaxSwitch(SwitchDevice&, const Call& call) {
    call.reply(Outcome::ok(static_cast<int>(kChannelCount)));
}

void getCanWrite(SwitchDevice&, const Call& call) {
    if (const auto id = call.channelId()) {
        call.reply(Outcome::ok(infoOf(*id).writable));
    }
}

void getSwitchName(SwitchDevice&, const Call& call) {
    if (const auto id = call.channelId()) {
        call.reply(Outcome::ok(QString::fromUtf8(infoOf(*id).name)));
    }
}

void getSwitchDescription(SwitchDevice&, const Call& call) {
    if (const auto id = call.channelId()) {
        call.reply(Outcome::ok(QString::fromUtf8(infoOf(*id).description)));
    }
}

void getMinSwitchValue(SwitchDevice&, const Call& call) {
    if (const auto id = call.channelId()) {
        call.reply(Outcome::ok(infoOf(*id).min));
    }
}

void getMaxSwitchValue(SwitchDevice&, const Call& call) {
    if (const auto id = call.channelId()) {
        call.reply(Outcome::ok(infoOf(*id).max));
    }
}

void getSwitchStep(SwitchDevice&, const Call& call) {
    if (const auto id = call.channelId()) {
        call.reply(Outcome::ok(infoOf(*id).step));
    }
}

void getCanAsync(SwitchDevice&, const Call& call) {
    if (call.channelId()) {
        call.reply(Outcome::ok(false));
    }
}

void getStateChangeComplete(SwitchDevice& device, const Call& call) {
    if (call.channelId() && requireConnected(device, call)) {
        call.reply(Outcome::ok(true)); // every change is finished when its call returns
    }
}

void getSwitch(SwitchDevice& device, const Call& call) {
    if (const auto id = call.channelId()) {
        withReading(device, call, [id = *id](const adc::Status& status) {
            return channelOutcome(
                id, status, [&] { return QJsonValue(channelValue(id, status) > infoOf(id).min); });
        });
    }
}

void getSwitchValue(SwitchDevice& device, const Call& call) {
    if (const auto id = call.channelId()) {
        withReading(device, call, [id = *id](const adc::Status& status) {
            return channelOutcome(id, status, [&] { return valueJson(id, status); });
        });
    }
}

void putSetSwitch(SwitchDevice& device, const Call& call) {
    const auto id = call.channelId();
    if (!id) {
        return;
    }
    const auto text = call.required(QStringLiteral("State"));
    if (!text) {
        return;
    }
    const auto state = booleanArgument(*text);
    if (!state) {
        call.badRequest(QStringLiteral("State must be true or false, not '%1'").arg(shown(*text)));
        return;
    }
    if (!infoOf(*id).writable) {
        refuseReadOnly(call, *id);
        return;
    }
    const double value = *state ? infoOf(*id).max : infoOf(*id).min;
    applyValue(device, call, *id, value, QString::number(value));
}

void putSetSwitchValue(SwitchDevice& device, const Call& call) {
    const auto id = call.channelId();
    if (!id) {
        return;
    }
    const auto text = call.required(QStringLiteral("Value"));
    if (!text) {
        return;
    }
    const auto value = numberArgument(*text);
    if (!value) {
        call.badRequest(QStringLiteral("Value '%1' is not a number").arg(shown(*text)));
        return;
    }
    if (!infoOf(*id).writable) {
        refuseReadOnly(call, *id);
        return;
    }
    applyValue(device, call, *id, *value, *text);
}

void putNotImplementedAfterId(SwitchDevice&, const Call& call) {
    if (call.channelId()) {
        call.reply(Outcome::error(kNotImplemented,
                                  QStringLiteral("not offered: the ADC's channels are set at once "
                                                 "and their names are fixed")));
    }
}

constexpr SwitchDevice::Member kMembers[] = {
    {"connected", Method::Get, getConnected},
    {"connected", Method::Put, putConnected},
    {"connect", Method::Put, connectLater},
    {"disconnect", Method::Put, disconnectLater},
    {"connecting", Method::Get, getConnecting},
    {"devicestate", Method::Get, getDeviceState},
    {"description", Method::Get, getDescription},
    {"driverinfo", Method::Get, getDriverInfo},
    {"driverversion", Method::Get, getDriverVersion},
    {"interfaceversion", Method::Get, getInterfaceVersion},
    {"name", Method::Get, getName},
    {"supportedactions", Method::Get, getSupportedActions},
    {"action", Method::Put, putAction},
    {"commandblind", Method::Put, putCommand},
    {"commandbool", Method::Put, putCommand},
    {"commandstring", Method::Put, putCommand},
    {"maxswitch", Method::Get, getMaxSwitch},
    {"canwrite", Method::Get, getCanWrite},
    {"getswitch", Method::Get, getSwitch},
    {"getswitchdescription", Method::Get, getSwitchDescription},
    {"getswitchname", Method::Get, getSwitchName},
    {"getswitchvalue", Method::Get, getSwitchValue},
    {"minswitchvalue", Method::Get, getMinSwitchValue},
    {"maxswitchvalue", Method::Get, getMaxSwitchValue},
    {"switchstep", Method::Get, getSwitchStep},
    {"canasync", Method::Get, getCanAsync},
    {"statechangecomplete", Method::Get, getStateChangeComplete},
    {"setswitch", Method::Put, putSetSwitch},
    {"setswitchvalue", Method::Put, putSetSwitchValue},
    {"setswitchname", Method::Put, putNotImplementedAfterId},
    {"setasync", Method::Put, putNotImplementedAfterId},
    {"setasyncvalue", Method::Put, putNotImplementedAfterId},
    {"cancelasync", Method::Put, putNotImplementedAfterId},
};

} // namespace

SwitchDevice::SwitchDevice(DeviceOwner& owner, DriverIdentity identity)
    : owner_(owner), identity_(std::move(identity)) {}

SwitchDevice::Found SwitchDevice::call(const QString& member, MemberCall call) {
    bool known = false;
    for (const Member& m : kMembers) {
        if (member != QLatin1String(m.name)) {
            continue;
        }
        known = true;
        if (m.method == call.args.method()) {
            m.handle(*this, call);
            return Found::Yes;
        }
    }
    return known ? Found::WrongMethod : Found::NoSuchMember;
}

QByteArray SwitchDevice::allowedMethods(const QString& member) const {
    QByteArray allow;
    for (const Member& m : kMembers) {
        if (member == QLatin1String(m.name)) {
            allow += allow.isEmpty() ? "" : ", ";
            allow += m.method == Method::Get ? "GET" : "PUT";
        }
    }
    return allow;
}

} // namespace alpaca
