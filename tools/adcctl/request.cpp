/*
 * Turns the arguments into a Request, or into one error message, without touching any port. It
 * works in two passes: readOptions() sorts the words into options and positional words, keeping
 * option values as raw text, then parseArguments() settles help, errors and version and hands the
 * rest to checkCommand(), checkPort() and checkStatusOptions(). Those three share the Request they
 * fill, and checkCommand() has to run first because the others choose by r.command. An empty
 * string means no error, and the first error found is the one reported.
 */
#include "request.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "commands.hpp"

namespace adcctl {

namespace {

// False for empty text, which is what makes a lone sign, "5." and ".5" invalid in the parsers
// below. The cast keeps isdigit() defined for bytes above 127 where char is signed.
bool allDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

// A whole number with an optional sign; more than nine digits can only be out
// of every range here, and refusing them keeps the arithmetic from overflowing.
std::optional<long> parseWhole(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Checked after the sign is gone, so "-" and "+-5" fail here. Leading zeros count towards the
    // nine digits. The largest result, 999999999, fits a 32-bit long and int.
    if (!allDigits(text) || text.size() > 9) {
        return std::nullopt;
    }
    long value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::optional<int> parseInRange(std::string_view text, int low, int high) {
    const auto value = parseWhole(text);
    if (!value || *value < low || *value > high) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// Seconds with up to three decimals, read exactly into milliseconds.
std::optional<int> parseSecondsAsMs(std::string_view text) {
    // Without a dot find() gives npos, and substr(0, npos) is the whole text. A second dot lands
    // in the fraction and fails the digit check.
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (!allDigits(whole) || whole.size() > 6 ||
        (dot != std::string_view::npos && (!allDigits(fraction) || fraction.size() > 3))) {
        return std::nullopt;
    }
    long ms = 0;
    for (const char c : whole) {
        ms = ms * 10 + (c - '0');
    }
    ms *= 1000;
    // The first decimal is worth 100 ms, the second 10 and the third 1, so no floating point
    // rounds the value: "1.25" gives 1000 + 200 + 50 = 1250.
    long scale = 100;
    for (const char c : fraction) {
        ms += (c - '0') * scale;
        scale /= 10;
    }
    // "0.05" comes to 50 and is refused here, as is "86400.001".
    if (ms < kMinWatchMs || ms > kMaxWatchMs) {
        return std::nullopt;
    }
    return static_cast<int>(ms);
}

// A negative tilt such as -5 is a value, not an option.
bool isOption(const std::string& arg) {
    // A lone "-" is not an option either; "--" is, and readOptions() handles it.
    if (arg.size() < 2 || arg.front() != '-') {
        return false;
    }
    return std::isdigit(static_cast<unsigned char>(arg[1])) == 0;
}

struct CommandName {
    std::string_view name;
    Command command;
};

constexpr std::array<CommandName, 6> kCommands{{
    {"list", Command::List},
    {"status", Command::Status},
    {"mode", Command::Mode},
    {"reset", Command::Reset},
    {"compensation", Command::Compensation},
    {"tilt", Command::Tilt},
}};

// Has to agree with parseValue(): a command named here without a case there would have every value
// refused.
bool takesValue(Command command) {
    return command == Command::Mode || command == Command::Compensation || command == Command::Tilt;
}

std::optional<int> parseValue(Command command, std::string_view text) {
    switch (command) {
    case Command::Mode:
        return parseInRange(text, 0, 1);
    case Command::Compensation:
        return parseInRange(text, adc::kCompensationMin, adc::kCompensationMax);
    case Command::Tilt:
        return parseInRange(text, adc::kTiltMin, adc::kTiltMax);
    default:
        return std::nullopt;
    }
}

// Used both for a missing value and for a wrong one. The ranges are written out, so they have to
// follow the limits parseValue() uses; a further command with a value needs its own case, or it
// gets the tilt wording.
std::string valueRule(Command command) {
    switch (command) {
    case Command::Mode:
        return "mode takes 0 or 1";
    case Command::Compensation:
        return "compensation takes a whole number from 0 to 255";
    default:
        return "tilt takes a whole number of degrees from -80 to 80";
    }
}

// What was typed, before it is judged: values stay text until the command is known, as it may come
// after them on the line.
struct Options {
    bool help = false;
    bool version = false;
    bool json = false;
    bool noConfirm = false;
    std::optional<std::string> port;
    std::optional<std::string> watch;
    std::optional<std::string> timeout;
    std::vector<std::string> positional;
    std::string error;

    // Keeps the first message, so that later mistakes do not replace it.
    void fail(std::string message) {
        if (error.empty()) {
            error = std::move(message);
        }
    }
};

Options readOptions(const std::vector<std::string>& args) {
    Options o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !isOption(arg)) {
            o.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> attached;
        if (arg.starts_with("--")) {
            // Splits at the first '=', so a value may hold more of them; "--port=" attaches an
            // empty value, which checkPort() refuses.
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                attached = arg.substr(eq + 1);
            }
        } else if (arg.starts_with("-p") && arg.size() > 2) {
            name = "-p";
            attached = arg.substr(2);
        }
        // Gives the attached value, else the next argument, moving i past it so that the loop does
        // not read it again. That argument is taken even when it starts with a dash.
        auto value = [&]() -> std::optional<std::string> {
            if (attached) {
                return attached;
            }
            if (i + 1 < args.size()) {
                return args[++i];
            }
            o.fail(name + " needs a value");
            return std::nullopt;
        };
        // A new option without a value has to be listed here too, or "--name=x" would pass with
        // the x ignored.
        const bool isFlag = name == "-h" || name == "--help" || name == "--version" ||
                            name == "--json" || name == "--no-confirm";
        // Which of two values was meant cannot be known, so neither is taken.
        auto once = [&](bool given, const std::string& what) {
            if (given) {
                o.fail(what + " is given twice");
            }
        };
        if (isFlag && attached) {
            o.fail(name + " takes no value");
        } else if (name == "-h" || name == "--help") {
            // Repeats are not checked: help overrides errors anyway.
            o.help = true;
        } else if (name == "--version") {
            once(o.version, "--version");
            o.version = true;
        } else if (name == "--json") {
            once(o.json, "--json");
            o.json = true;
        } else if (name == "--no-confirm") {
            once(o.noConfirm, "--no-confirm");
            o.noConfirm = true;
        } else if (name == "-p" || name == "--port") {
            if (auto v = value()) {
                once(o.port.has_value(), "the port");
                o.port = *v;
            }
        } else if (name == "--watch") {
            once(o.watch.has_value(), "--watch");
            o.watch = value();
        } else if (name == "--timeout") {
            once(o.timeout.has_value(), "--timeout");
            o.timeout = value();
        } else {
            o.fail("unknown option " + arg);
        }
    }
    return o;
}

// For other commands this refuses the status options and sets confirm; for status it fills json,
// watchMs and timeoutMs. Of several misplaced options the first of --json, --watch and --timeout
// is named.
std::string checkStatusOptions(const Options& o, Request& r) {
    if (r.command != Command::Status) {
        if (o.noConfirm && r.command == Command::List) {
            return "--no-confirm only applies to mode, reset, compensation and tilt";
        }
        r.confirm = !o.noConfirm;
        if (o.json || o.watch || o.timeout) {
            const char* which = o.json ? "--json" : o.watch ? "--watch" : "--timeout";
            return std::string(which) + " only applies to status";
        }
        return {};
    }
    if (o.noConfirm) {
        return "--no-confirm only applies to mode, reset, compensation and tilt";
    }
    r.json = o.json;
    if (o.watch) {
        r.watchMs = parseSecondsAsMs(*o.watch);
        if (!r.watchMs) {
            return "--watch takes seconds from 0.1 to 86400, e.g. 5 or 0.5, not '" + *o.watch + "'";
        }
    }
    if (o.timeout) {
        const auto ms = parseInRange(*o.timeout, 1, kMaxTimeoutMs);
        if (!ms) {
            return "--timeout takes milliseconds from 1 to 600000, not '" + *o.timeout + "'";
        }
        r.timeoutMs = *ms;
    }
    return {};
}

std::string checkPort(const Options& o, Request& r) {
    if (r.command == Command::List) {
        return o.port ? "list takes no port" : std::string{};
    }
    if (!o.port) {
        return "-p PORT is needed (see 'adcctl list')";
    }
    if (o.port->find_first_not_of(" \t") == std::string::npos) {
        return "the port name is empty";
    }
    r.port = *o.port;
    return {};
}

std::string checkCommand(const Options& o, Request& r) {
    if (o.positional.empty()) {
        return "no command given";
    }
    const std::string& word = o.positional.front();
    const auto* known = std::find_if(kCommands.begin(), kCommands.end(),
                                     [&](const CommandName& c) { return c.name == word; });
    if (known == kCommands.end()) {
        return "unknown command '" + word + "'";
    }
    r.command = known->command;
    // Counts the command word itself. "mode" alone has 1 of 2 and gets the rule; "mode 1 2" has 3,
    // and index 2 names the extra "2".
    const std::size_t wanted = takesValue(r.command) ? 2 : 1;
    if (o.positional.size() < wanted) {
        return valueRule(r.command);
    }
    if (o.positional.size() > wanted) {
        return "unexpected argument '" + o.positional[wanted] + "'";
    }
    if (wanted == 2) {
        const auto value = parseValue(r.command, o.positional[1]);
        if (!value) {
            return valueRule(r.command) + ", not '" + o.positional[1] + "'";
        }
        r.value = *value;
    }
    return {};
}

} // namespace

ParsedRequest parseArguments(const std::vector<std::string>& args) {
    const Options o = readOptions(args);
    ParsedRequest parsed;
    Request& r = parsed.request;
    // Asking for help always works, even on a line with other mistakes.
    if (o.help) {
        r.command = Command::Help;
        return parsed;
    }
    if (!o.error.empty()) {
        parsed.error = o.error;
        return parsed;
    }
    // Comes after the error check, so "--version --bogus" is refused, not answered.
    if (o.version) {
        if (!o.positional.empty() || o.port || o.json || o.watch || o.timeout || o.noConfirm) {
            parsed.error = "--version takes nothing else on the line";
            return parsed;
        }
        r.command = Command::Version;
        return parsed;
    }
    // On an error the request may be half filled, so a caller has to look at error first.
    for (const auto& check : {checkCommand, checkPort, checkStatusOptions}) {
        parsed.error = check(o, r);
        if (!parsed.error.empty()) {
            return parsed;
        }
    }
    return parsed;
}

} // namespace adcctl
