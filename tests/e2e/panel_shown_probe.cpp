// The panel started as adc-panel starts it, reporting when its window is first
// painted and what its port box offers, then ending.
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QTimer>
#include <cstdio>

#include "Umain.hpp"
#include "app_identity.hpp"

namespace {

class FirstPaint : public QObject {
public:
    explicit FirstPaint(TForm1& window) : window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            std::printf("shown\n");
            for (int i = 0; i < window_.connList->count(); ++i) {
                std::printf("port %s\n", qPrintable(window_.connList->itemText(i)));
            }
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm1& window_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    adc::applyPanelIdentity();
    TForm1 Form1;
    FirstPaint probe(Form1);
    Form1.installEventFilter(&probe);
    Form1.show();
    return QApplication::exec();
}
