#include "command_line.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace adc {

void describePanelOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Control panel for the Talvenor Automatic ADC on a serial port."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("night"),
        QStringLiteral("Start in the night-vision look: black and dark red only. Ctrl+N in the "
                       "window switches between it and the day look.")));
    parser.addPositionalArgument(
        QStringLiteral("port"),
        QStringLiteral("Serial port to put in the port box, e.g. ttyUSB0, /dev/pts/3, or "
                       "tcp://HOST:PORT for a serial-over-TCP server."),
        QStringLiteral("[PORT]"));
}

bool asksForHelpOrVersion(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            return false; // the rest are positional
        }
        for (const std::string_view text : {"-h", "--help", "--help-all", "-v", "--version"}) {
            if (arg == text) {
                return true;
            }
        }
    }
    return false;
}

PanelArguments readPanelArguments(const QCommandLineParser& parser) {
    return {parser.positionalArguments().value(0), parser.isSet(QStringLiteral("night"))};
}

PanelArguments panelArguments(const QCoreApplication& app) {
    QCommandLineParser parser;
    describePanelOptions(parser);
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        std::fprintf(stderr, "%s: at most one PORT, got %lld arguments\n",
                     qPrintable(QCoreApplication::applicationName()),
                     static_cast<long long>(positional.size()));
        std::exit(EXIT_FAILURE);
    }
    return readPanelArguments(parser);
}

} // namespace adc
