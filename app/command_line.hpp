// adc-panel [--night] [PORT]: what the panel is told at start.
#pragma once

#include <QString>

class QCommandLineParser;
class QCoreApplication;

namespace adc {

struct PanelArguments {
    QString port; // empty when none
    bool night = false;
};

// -h/--help, --help-all, -v/--version, --night and the optional PORT.
void describePanelOptions(QCommandLineParser& parser);

// Whether the arguments ask only for text (help or version), which needs no display.
bool asksForHelpOrVersion(int argc, const char* const* argv);

// What the parsed arguments ask for.
PanelArguments readPanelArguments(const QCommandLineParser& parser);

// What the program's arguments ask for. Prints and exits for --help, --version and misuse.
PanelArguments panelArguments(const QCoreApplication& app);

} // namespace adc
