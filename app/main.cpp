// adc-panel: the ADC's control panel. Takes no arguments and reads no settings.
#include <QApplication>

#include "Umain.hpp"
#include "app_identity.hpp"
#include "quit_on_signal.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    adc::applyPanelIdentity();
    const adc::QuitOnSignal quitOnSignal;
    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
