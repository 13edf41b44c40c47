#include "connection_members.hpp"

#include "shown_text.hpp"
#include "switch_device.hpp"

namespace alpaca {

namespace {

using Call = MemberCall;

Outcome deviceError(const DeviceResult& result) {
    return Outcome::error(result.errorNumber, result.message);
}

QString clientText(const Call& call) {
    return QStringLiteral("client %1 at %2").arg(call.clientId).arg(call.peer.toString());
}

// PUT Connected=true: answered once connected, or with why not.
void connectNow(SwitchDevice& device, const Call& call) {
    DeviceOwner& owner = device.owner();
    owner.connectClient(
        call.clientId, [&owner, who = clientText(call), reply = call.reply](const DeviceResult& r) {
            if (r.errorNumber != 0) {
                emit owner.logLine(who + QStringLiteral(" could not connect: ") + r.message);
                reply(deviceError(r));
                return;
            }
            emit owner.logLine(who + QStringLiteral(" connected"));
            reply(Outcome::ok());
        });
}

void logDisconnect(DeviceOwner& owner, const Call& call) {
    if (owner.connected(call.clientId)) {
        emit owner.logLine(clientText(call) + QStringLiteral(" disconnected"));
    }
}

// PUT Connected=false: disconnected at once; the port closes behind it.
void disconnectNow(SwitchDevice& device, const Call& call) {
    logDisconnect(device.owner(), call);
    device.owner().disconnectClient(call.clientId);
    call.reply(Outcome::ok());
}

// However many ClientIDs one client makes up, the calls under way stay bounded.
bool refusedAsTooMany(SwitchDevice& device, const Call& call) {
    if (device.progress().underway(call.clientId) || !device.progress().full()) {
        return false;
    }
    call.reply(Outcome::error(kInvalidOperation,
                              QStringLiteral("too many clients connecting or disconnecting at "
                                             "once; try again in a moment")));
    return true;
}

} // namespace

void getConnected(SwitchDevice& device, const Call& call) {
    call.reply(Outcome::ok(device.owner().connected(call.clientId)));
}

// Connect(): answered at once; Connecting tells the rest.
void connectLater(SwitchDevice& device, const Call& call) {
    if (refusedAsTooMany(device, call)) {
        return;
    }
    DeviceOwner& owner = device.owner();
    const std::uint32_t client = call.clientId;
    if (!owner.connected(client) && !device.progress().underway(client)) {
        const std::uint64_t progress = device.progress().begin(client);
        owner.connectClient(client, [&device, &owner, client, progress,
                                     who = clientText(call)](const DeviceResult& r) {
            if (r.errorNumber != 0) {
                emit owner.logLine(who + QStringLiteral(" could not connect: ") + r.message);
            } else {
                emit owner.logLine(who + QStringLiteral(" connected"));
            }
            device.progress().end(client, progress,
                                  r.errorNumber != 0 ? deviceError(r) : Outcome::ok());
        });
    }
    call.reply(Outcome::ok());
}

// Disconnect(): Connecting stays true until the port has closed, when this
// was its last client.
void disconnectLater(SwitchDevice& device, const Call& call) {
    if (refusedAsTooMany(device, call)) {
        return;
    }
    logDisconnect(device.owner(), call);
    const std::uint32_t client = call.clientId;
    const std::uint64_t progress = device.progress().begin(client);
    device.owner().disconnectClient(client, [&device, client, progress](const DeviceResult& r) {
        device.progress().end(client, progress,
                              r.errorNumber != 0 ? deviceError(r) : Outcome::ok());
    });
    call.reply(Outcome::ok());
}

void putConnected(SwitchDevice& device, const Call& call) {
    const auto text = call.required(QStringLiteral("Connected"));
    if (!text) {
        return;
    }
    const auto wanted = booleanArgument(*text);
    if (!wanted) {
        call.badRequest(
            QStringLiteral("Connected must be true or false, not '%1'").arg(shown(*text)));
        return;
    }
    if (*wanted) {
        connectNow(device, call);
    } else {
        disconnectNow(device, call);
    }
}

void getConnecting(SwitchDevice& device, const Call& call) {
    call.reply(device.progress().connecting(call.clientId));
}

} // namespace alpaca
