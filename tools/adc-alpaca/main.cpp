// adc-alpaca: serves the ADC to ASCOM programs over the network, as an ASCOM
// Alpaca Switch device.
#include <QCoreApplication>
#include <QHostAddress>
#include <QSysInfo>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alpaca_api.hpp"
#include "command_line.hpp"
#include "device_owner.hpp"
#include "discovery.hpp"
#include "http_server.hpp"
#include "port_link.hpp"
#include "quit_request.hpp"
#include "server_log.hpp"
#include "switch_device.hpp"
#include "unique_id.hpp"

namespace {

constexpr int kUsageExit = 2;

void say(FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

void fail(const QString& message) {
    say(stderr, "adc-alpaca: " + message.toStdString() + "\n");
}

std::optional<QHostAddress> listenAddress(const std::string& text) {
    if (text.empty()) {
        return QHostAddress(QHostAddress::LocalHost);
    }
    if (text == "all") {
        return QHostAddress(QHostAddress::Any);
    }
    if (text == "localhost") {
        return QHostAddress(QHostAddress::LocalHost);
    }
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(text))) {
        return std::nullopt;
    }
    return address;
}

QString urlHost(const QHostAddress& address) {
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv6) {
        return QStringLiteral("0.0.0.0");
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        return QLatin1Char('[') + address.toString() + QLatin1Char(']');
    }
    return address.toString();
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const alpaca::ParsedOptions parsed = alpaca::parseOptions(args);
    if (!parsed.error.empty()) {
        fail(QString::fromStdString(parsed.error));
        say(stderr, alpaca::usageSynopsis());
        return kUsageExit;
    }
    const alpaca::Options& options = parsed.options;
    if (options.help) {
        say(stdout, alpaca::helpText());
        return 0;
    }
    if (options.version) {
        say(stdout, "adc-alpaca " ADC_ALPACA_VERSION "\n");
        return 0;
    }
    const auto address = listenAddress(options.listen);
    if (!address) {
        fail(QStringLiteral("--listen takes an IP address or 'all', not '%1'")
                 .arg(QString::fromStdString(options.listen)));
        say(stderr, alpaca::usageSynopsis());
        return kUsageExit;
    }

    QCoreApplication app(argc, argv);
    alpaca::QuitRequest quit;
    const QString version = QStringLiteral(ADC_ALPACA_VERSION);
    const QString portName = QString::fromStdString(options.port);

    alpaca::DeviceOwner owner(portName, std::make_unique<adc::serial::PortLink>());
    QObject::connect(&owner, &alpaca::DeviceOwner::logLine, &alpaca::logLine);

    const auto uniqueId = alpaca::loadOrCreateUniqueId(alpaca::uniqueIdFolder(), portName);
    for (const QString& note : uniqueId.notes) {
        alpaca::logLine(note);
    }
    alpaca::SwitchDevice device(owner, {version});
    alpaca::AlpacaApi api(device, {uniqueId.id, version, QSysInfo::machineHostName()});
    alpaca::HttpServer server([&api](const alpaca::HttpRequest& request, const QHostAddress& peer,
                                     alpaca::Reply reply) { api.handle(request, peer, reply); });
    QObject::connect(&server, &alpaca::HttpServer::connectionRefused, [](const QHostAddress& peer) {
        alpaca::logEvent(
            alpaca::LogLevel::Warning,
            QStringLiteral("too many connections: turned away %1").arg(peer.toString()),
            QStringLiteral("refused"));
    });
    QObject::connect(&server, &alpaca::HttpServer::connectionEvicted, [](const QHostAddress& peer) {
        alpaca::logEvent(alpaca::LogLevel::Notice,
                         QStringLiteral("every connection taken: closed an idle one from %1")
                             .arg(peer.toString()),
                         QStringLiteral("evicted"));
    });
    QObject::connect(&server, &alpaca::HttpServer::clientCut,
                     [](const QHostAddress& peer, const QString& why) {
                         alpaca::logEvent(alpaca::LogLevel::Warning,
                                          QStringLiteral("cut %1: %2").arg(peer.toString(), why),
                                          QStringLiteral("cut"));
                     });
    QObject::connect(
        &server, &alpaca::HttpServer::hostRefused,
        [](const QHostAddress& peer, const QString& why) {
            alpaca::logEvent(
                alpaca::LogLevel::Warning,
                QStringLiteral("refused a request from %1: %2").arg(peer.toString(), why),
                QStringLiteral("host"));
        });
    QStringList hostNames = alpaca::machineNames();
    for (const std::string& name : options.allowedHosts) {
        hostNames << QString::fromStdString(name);
    }
    server.setHostCheck(alpaca::HostCheck(hostNames));
    QString error;
    if (!server.listen(*address, static_cast<quint16>(options.httpPort), &error)) {
        fail(QStringLiteral("cannot listen on %1 port %2: %3")
                 .arg(address->toString())
                 .arg(options.httpPort)
                 .arg(error));
        return 1;
    }
    std::unique_ptr<alpaca::Discovery> discovery;
    if (options.discoveryPort) {
        discovery = std::make_unique<alpaca::Discovery>(server.port(), server.address());
        if (!discovery->start(static_cast<quint16>(*options.discoveryPort), &error)) {
            fail(QStringLiteral("cannot answer discovery on UDP port %1: %2 "
                                "(--discovery-port off runs without it)")
                     .arg(*options.discoveryPort)
                     .arg(error));
            return 1;
        }
    }
    say(stdout, QStringLiteral("adc-alpaca: serving %1 at http://%2:%3/\n")
                    .arg(portName, urlHost(server.address()))
                    .arg(server.port())
                    .toStdString());
    say(stdout, discovery ? QStringLiteral("adc-alpaca: discovery on UDP port %1\n")
                                .arg(discovery->port())
                                .toStdString()
                          : std::string("adc-alpaca: discovery off\n"));
    if (!quit.isValid()) {
        alpaca::logEvent(alpaca::LogLevel::Warning,
                         QStringLiteral("cannot watch for signals: the port may stay locked if "
                                        "the program is killed"));
    }
    QObject::connect(&quit, &alpaca::QuitRequest::requested, &app, [&] {
        const bool wasOpen = owner.portOpen();
        owner.shutDown();
        alpaca::logLine(wasOpen ? QStringLiteral("ending; %1 closed").arg(portName)
                                : QStringLiteral("ending"));
        quit.done();
        QCoreApplication::quit();
    });
    return app.exec();
}
