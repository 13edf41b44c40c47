#include "command_line.hpp"

#include <charconv>

#include "host_check.hpp"

namespace alpaca {

namespace {

std::optional<int> portNumber(const std::string& text) {
    int value = -1;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < 0 ||
        value > 65535) {
        return std::nullopt;
    }
    return value;
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    bool seenPort = false, seenListen = false, seenHttp = false, seenDiscovery = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (name.starts_with("--")) {
            if (const auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
        }
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) {
                return inlineValue;
            }
            if (i + 1 < args.size()) {
                return args[++i];
            }
            return std::nullopt;
        };
        const auto once = [&](bool& seen) {
            if (seen) {
                parsed.error = name + " given twice";
                return false;
            }
            seen = true;
            return true;
        };
        if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "-p" || name == "--port") {
            if (!once(seenPort)) {
                return parsed;
            }
            const auto v = value();
            if (!v || v->empty()) {
                parsed.error = name + " needs the ADC's port";
                return parsed;
            }
            o.port = *v;
        } else if (name == "--listen") {
            if (!once(seenListen)) {
                return parsed;
            }
            const auto v = value();
            if (!v || v->empty()) {
                parsed.error = "--listen needs an address, or 'all' for every interface";
                return parsed;
            }
            o.listen = *v;
        } else if (name == "--http-port") {
            if (!once(seenHttp)) {
                return parsed;
            }
            const auto v = value();
            const auto number = v ? portNumber(*v) : std::nullopt;
            if (!number) {
                parsed.error =
                    "--http-port takes a port number from 0 to 65535, not '" + v.value_or("") + "'";
                return parsed;
            }
            o.httpPort = *number;
        } else if (name == "--discovery-port") {
            if (!once(seenDiscovery)) {
                return parsed;
            }
            const auto v = value();
            if (v && *v == "off") {
                o.discoveryPort.reset();
                continue;
            }
            const auto number = v ? portNumber(*v) : std::nullopt;
            if (!number) {
                parsed.error = "--discovery-port takes a port number from 0 to 65535 or 'off', "
                               "not '" +
                               v.value_or("") + "'";
                return parsed;
            }
            o.discoveryPort = *number;
        } else if (name == "--allow-host") {
            const auto v = value();
            if (!v || !isHostName(QByteArrayView(v->data(), static_cast<qsizetype>(v->size())))) {
                parsed.error = "--allow-host takes a host name such as mount.lan, not '" +
                               v.value_or("") + "'";
                return parsed;
            }
            o.allowedHosts.push_back(*v);
        } else {
            parsed.error = "unknown option '" + args[i] + "'";
            return parsed;
        }
    }
    if (!o.help && !o.version && o.port.empty()) {
        parsed.error = "the ADC's port is missing: -p PORT";
    }
    return parsed;
}

std::string usageSynopsis() {
    return "Usage: adc-alpaca -p PORT [--listen ADDRESS|all] [--http-port N]\n"
           "                  [--discovery-port N|off] [--allow-host NAME]...\n"
           "       adc-alpaca --help | --version\n";
}

std::string helpText() {
    return usageSynopsis() + R"TEXT(
Serves the Talvenor automatic ADC to ASCOM programs over the network (ASCOM
Alpaca) as one Switch device, number 0: channels Mode, Compensation and Tilt
to set, Altitude and Temperature to read, and the action Restart.

Options:
  -p, --port PORT         the ADC's serial port (ttyUSB0, /dev/ttyUSB0, COM3)
                          or tcp://HOST:PORT for a serial-over-TCP server
  --listen ADDRESS        the address to serve on (default 127.0.0.1: this
                          computer only); 'all' for every interface. Alpaca
                          has no login: whoever reaches the address can set
                          and restart the ADC
  --http-port N           the HTTP port, 0 to 65535 (default 11111; 0: one the
                          system picks, printed at start)
  --discovery-port N|off  the UDP port for Alpaca discovery (default 32227),
                          or off
  --allow-host NAME       a name of this server that clients use besides its
                          addresses, localhost and this computer's names
                          (repeatable); a request for any other name is
                          refused, so that no web page can reach it
  -h, --help              show this text
  --version               show the version

The port is opened when a client connects and closed when the last one
disconnects, or when the program ends (SIGINT, SIGTERM, a closed console).
)TEXT";
}

} // namespace alpaca
