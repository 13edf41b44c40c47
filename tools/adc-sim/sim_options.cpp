#include "sim_options.hpp"

#include <charconv>

namespace adc::sim {

namespace {

std::optional<long> number(const std::string& text, long min, long max) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> hexBytes(const std::string& text) {
    if (text.empty() || text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const char* first = text.data() + i;
        const auto [ptr, ec] = std::from_chars(first, first + 2, value, 16);
        if (ec != std::errc() || ptr != first + 2) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "-v" || arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--still") {
            o.still = true;
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--noise") {
            o.noise = true;
        } else if (arg == "--noise-before-reply") {
            o.noiseBeforeReply = true;
        } else if (arg == "--ignore-settings") {
            o.ignoreSettings = true;
        } else if (arg == "--link" || arg == "--split-ms" || arg == "--reply-delay-ms" ||
                   arg == "--frame" || arg == "--hangup-after" || arg == "--restart-ms") {
            const auto text = value();
            if (!text || text->empty()) {
                parsed.error = arg + " needs a value";
                return parsed;
            }
            if (arg == "--link") {
                o.link = *text;
            } else if (arg == "--split-ms") {
                const auto ms = number(*text, 1, 60000);
                if (!ms) {
                    parsed.error = "--split-ms takes milliseconds from 1 to 60000";
                    return parsed;
                }
                o.splitMs = static_cast<int>(*ms);
            } else if (arg == "--reply-delay-ms") {
                const auto ms = number(*text, 0, 60000);
                if (!ms) {
                    parsed.error = "--reply-delay-ms takes milliseconds from 0 to 60000";
                    return parsed;
                }
                o.replyDelayMs = static_cast<int>(*ms);
            } else if (arg == "--restart-ms") {
                const auto ms = number(*text, 0, 60000);
                if (!ms) {
                    parsed.error = "--restart-ms takes milliseconds from 0 to 60000";
                    return parsed;
                }
                o.restartMs = static_cast<int>(*ms);
            } else if (arg == "--frame") {
                auto bytes = hexBytes(*text);
                if (!bytes) {
                    parsed.error = "--frame takes whole bytes in hexadecimal, e.g. 3A09C4...2A";
                    return parsed;
                }
                o.frame = std::move(*bytes);
            } else {
                o.hangupAfter = number(*text, 1, 1000000000);
                if (!o.hangupAfter) {
                    parsed.error = "--hangup-after takes a count from 1";
                    return parsed;
                }
            }
        } else {
            parsed.error = "unknown option " + arg;
            return parsed;
        }
    }
    return parsed;
}

std::string usageText(const std::string& program) {
    return "Usage: " + program + R"( [options]
Simulated ADC on a pseudo-terminal. Prints the terminal's path as its first
line on stdout, then answers the ADC's commands on it until SIGINT, SIGTERM or
SIGHUP, which end it with code 0.

  --link PATH        also make a symlink PATH to the terminal, removed at exit.
                     It leads there through /proc/PID/fd/N, so once this
                     simulator is gone, even killed, it leads nowhere rather
                     than to another device's terminal. A later --link PATH
                     replaces such a link left behind; anything else at PATH
                     (a file, a link adc-sim did not make, a running
                     simulator's link) is refused and left as it is.
  --still            temperature stays at 25.00 C and altitude at 45.00 degrees,
                     so that replies are predictable
  --silent           never answer (settings still take effect)
  --noise            send a burst of 1 to 12 random bytes about every 200 ms
                     between replies: every byte value, ':' and '*' included,
                     so cut frames and lone start marks too, but never a ':'
                     followed by eight or nine bytes and a '*', which would be
                     a frame no reader could tell from a reply
  --noise-before-reply
                     also send such a burst right before every reply
                     (with or without --noise); replies are kept 50 ms apart
                     from any noise, so each still arrives alone after the
                     line's silence
  --reply-delay-ms N answer a status query N ms late (0 to 60000), as a slow
                     or busy device would
  --split-ms N       send each reply in two parts N ms apart, split at a random
                     place, as a USB adapter's latency timer does; with two
                     replies waiting, a further query goes unanswered, as on a
                     device that cannot keep up
  --ignore-settings  answer status queries but never take a mode, compensation
                     or tilt, as when a setting is lost on the way
  --restart-ms N     how long a restart keeps it deaf and mute, 0 to 60000
                     (default 300), as a slow-booting board would
  --frame HEX        answer every status query with these bytes instead,
                     e.g. 3A09C41194008001B42A
  --hangup-after N   after N understood commands, close the terminal as a pulled
                     cable would and exit; a reply to the Nth may be lost with it
  -v, --verbose      log received commands and ignored bytes to stderr
  -h, --help         show this text
  --version          show the version

A restart command makes it deaf and mute for 300 ms (--restart-ms), then it comes back in
mode 0 with compensation 0 and tilt 0. Running simulators are listed in
/tmp/adc-sim-<uid>, where the panel finds them.
)";
}

} // namespace adc::sim
