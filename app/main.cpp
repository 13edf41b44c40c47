// adc-panel [--night] [PORT]: the ADC's control panel. Keeps no settings.
#include <QApplication>

#include "Umain.hpp"
#include "app_identity.hpp"
#include "command_line.hpp"
#include "night_look.hpp"
#include "quit_on_signal.hpp"

int main(int argc, char* argv[]) {
    if (adc::asksForHelpOrVersion(argc, argv)) {
        // Text only: answer it without a display, so it works over ssh and in scripts.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    adc::applyPanelIdentity();
    const adc::PanelArguments arguments =
        adc::panelArguments(app); // exits for help, version, misuse
    const adc::QuitOnSignal quitOnSignal;
    TForm1 Form1;
    adc::NightLook night(Form1);
    night.setOn(arguments.night);
    Form1.putPortInBox(arguments.port); // after the create handler has listed the ports
    Form1.show();
    return QApplication::exec();
}
