#include "alpaca_api.hpp"

#include <QJsonArray>
#include <QJsonObject>
#include <memory>

#include "setup_page.hpp"
#include "shown_text.hpp"

namespace alpaca {

namespace {

HttpResponse badRequest(const QString& reason) {
    return HttpResponse::text(400, reason.toUtf8());
}

std::optional<Method> methodOf(const QByteArray& name) {
    if (name == "GET") {
        return Method::Get;
    }
    if (name == "PUT") {
        return Method::Put;
    }
    return std::nullopt;
}

bool refusedAsRepeated(const Arguments& args, const Reply& reply) {
    const auto repeated = args.repeatedName();
    if (repeated) {
        reply(badRequest(
            QStringLiteral("parameter '%1' given more than once").arg(shown(*repeated))));
    }
    return repeated.has_value();
}

} // namespace

AlpacaApi::AlpacaApi(SwitchDevice& device, ServerDescription description)
    : device_(device), description_(std::move(description)) {}

void AlpacaApi::handle(const HttpRequest& request, const QHostAddress& peer, const Reply& reply) {
    const Route route = alpaca::route(request.path);
    switch (route.kind) {
    case PathKind::Unknown:
        reply(badRequest(route.fault));
        return;
    case PathKind::Setup:
        if (request.method != "GET") {
            HttpResponse response = HttpResponse::text(405, "the setup pages are read with GET");
            response.allow = "GET";
            reply(response);
            return;
        }
        if (!isSetupPath(route.rest)) {
            reply(HttpResponse::text(404, "no such setup page"));
            return;
        }
        reply(HttpResponse::html(setupPage(device_.owner(), description_.version)));
        return;
    case PathKind::Management:
        handleManagement(route.rest, request, reply);
        return;
    case PathKind::Device:
        break;
    }
    const auto method = methodOf(request.method);
    if (!method) {
        HttpResponse response =
            HttpResponse::text(405, "the device API takes GET and PUT, not " + request.method);
        response.allow = device_.allowedMethods(route.device.member);
        if (response.allow.isEmpty()) {
            response.allow = "GET, PUT";
        }
        reply(response);
        return;
    }
    handleDevice(route.device, *method, request, peer, reply);
}

void AlpacaApi::handleDevice(const DevicePath& path, Method method, const HttpRequest& request,
                             const QHostAddress& peer, const Reply& reply) {
    if (path.deviceType != u"switch") {
        reply(badRequest(QStringLiteral("no device of type '%1' here; this server has switch 0")
                             .arg(shown(path.deviceType))));
        return;
    }
    if (path.deviceNumber != 0) {
        reply(badRequest(QStringLiteral("no switch number %1 here; this server has switch 0")
                             .arg(path.deviceNumber)));
        return;
    }
    const auto parameters = parseForm(method == Method::Get ? request.query : request.body);
    if (!parameters) {
        reply(badRequest(QStringLiteral("malformed parameters: bad percent-encoding or not "
                                        "UTF-8")));
        return;
    }
    const Arguments args(method, *parameters);
    if (refusedAsRepeated(args, reply)) {
        return;
    }
    const std::uint32_t clientTransaction =
        transactionNumber(args.find(QStringLiteral("ClientTransactionID")));
    const std::uint32_t clientId = transactionNumber(args.find(QStringLiteral("ClientID")));
    const std::uint32_t serverTransaction = nextTransaction();
    // Exactly one answer, whichever of the two ways the handler takes.
    auto answered = std::make_shared<bool>(false);
    MemberCall call{
        args,
        clientId,
        peer,
        [reply, answered, clientTransaction, serverTransaction](const Outcome& outcome) {
            if (!*answered) {
                *answered = true;
                reply(HttpResponse::json(replyJson(outcome, clientTransaction, serverTransaction)));
            }
        },
        [reply, answered](const QString& reason) {
            if (!*answered) {
                *answered = true;
                reply(badRequest(reason));
            }
        },
    };
    switch (device_.call(path.member, call)) {
    case SwitchDevice::Found::Yes:
        return;
    case SwitchDevice::Found::NoSuchMember:
        reply(badRequest(QStringLiteral("switch has no member '%1'").arg(shown(path.member))));
        return;
    case SwitchDevice::Found::WrongMethod: {
        const QByteArray allow = device_.allowedMethods(path.member);
        HttpResponse response = HttpResponse::text(405, path.member.toUtf8() + " takes " + allow +
                                                            ", not " + request.method);
        response.allow = allow;
        reply(response);
        return;
    }
    }
}

void AlpacaApi::handleManagement(const QString& rest, const HttpRequest& request,
                                 const Reply& reply) {
    if (request.method != "GET") {
        HttpResponse response = HttpResponse::text(405, "the management API is read with GET");
        response.allow = "GET";
        reply(response);
        return;
    }
    const auto parameters = parseForm(request.query);
    if (!parameters) {
        reply(badRequest(QStringLiteral("malformed parameters")));
        return;
    }
    const Arguments args(Method::Get, *parameters);
    if (refusedAsRepeated(args, reply)) {
        return;
    }
    const std::uint32_t clientTransaction =
        transactionNumber(args.find(QStringLiteral("ClientTransactionID")));
    QJsonValue value;
    if (rest == u"apiversions") {
        value = QJsonArray{1};
    } else if (rest == u"v1/description") {
        value = QJsonObject{
            {QStringLiteral("ServerName"), QStringLiteral("adc-alpaca")},
            {QStringLiteral("Manufacturer"), QStringLiteral("Talvenor")},
            {QStringLiteral("ManufacturerVersion"), description_.version},
            {QStringLiteral("Location"), description_.location},
        };
    } else if (rest == u"v1/configureddevices") {
        value = QJsonArray{QJsonObject{
            {QStringLiteral("DeviceName"), QString::fromLatin1(kDeviceName)},
            {QStringLiteral("DeviceType"), QStringLiteral("Switch")},
            {QStringLiteral("DeviceNumber"), 0},
            {QStringLiteral("UniqueID"), description_.uniqueId},
        }};
    } else {
        reply(badRequest(QStringLiteral("no management path '%1'; there are apiversions, "
                                        "v1/description and v1/configureddevices")
                             .arg(shown(rest))));
        return;
    }
    reply(HttpResponse::json(replyJson(Outcome::ok(value), clientTransaction, nextTransaction())));
}

} // namespace alpaca
