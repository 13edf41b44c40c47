// adc-panel [PORT]: the one argument the panel takes.
#pragma once

#include <QString>

class QCommandLineParser;
class QCoreApplication;

namespace adc {

// -h/--help, --help-all, -v/--version and the optional PORT.
void describePanelOptions(QCommandLineParser& parser);

// Whether the arguments ask only for text (help or version), which needs no display.
bool asksForHelpOrVersion(int argc, const char* const* argv);

// The PORT given, empty when none. Prints and exits for --help, --version and misuse.
QString portFromCommandLine(const QCoreApplication& app);

} // namespace adc
