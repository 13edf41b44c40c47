// panel_unplug_probe PORT UNPLUG_COMMAND PLUG_COMMAND: the panel's window, on a
// real display, with a real USB adapter at /dev/PORT. Checks that the port box
// lists the adapter with its maker and VID:PID, opens it, turns AutoRefresh on,
// runs UNPLUG_COMMAND (a shell command that pulls the adapter) while it
// refreshes, and checks that one message comes, the port is closed and the
// panel stays idle; then runs PLUG_COMMAND and checks that Open and Read work.
// Prints one line per check, "PASS name: what it saw" or "FAIL ...", and exits
// 1 when any failed. Message boxes are answered as a user would, after their
// text is noted.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "Umain.hpp"
#include "app_identity.hpp"

namespace {

int failures = 0;

void report(bool ok, const char* name, const QString& detail) {
    std::printf("%s %s: %s\n", ok ? "PASS" : "FAIL", name, qPrintable(detail));
    std::fflush(stdout);
    failures += ok ? 0 : 1;
}

// CPU time this process has used, user and system, in milliseconds.
long cpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

// Notes and answers every message box the window raises.
class MessageWatch : public QObject {
public:
    MessageWatch() {
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible()) {
                texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

bool runCommand(const QString& command) {
    return std::system(command.toLocal8Bit().constData()) == 0;
}

// Clears the altitude label and clicks, or waits for AutoRefresh; true when a
// reading reached the label.
bool readingArrives(TForm1& form, QPushButton* click, int timeoutMs) {
    form.yjLabel->clear();
    if (click != nullptr) {
        click->click();
    }
    return QTest::qWaitFor([&] { return !form.yjLabel->text().isEmpty(); }, timeoutMs);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: panel_unplug_probe PORT UNPLUG_COMMAND PLUG_COMMAND\n");
        return 2;
    }
    const QString port = QString::fromLocal8Bit(argv[1]);
    adc::applyPanelIdentity();
    TForm1 form;
    form.show();
    MessageWatch messages;

    const int index = form.connList->findText(port);
    const QString tip =
        index < 0 ? QString() : form.connList->itemData(index, Qt::ToolTipRole).toString();
    report(index >= 0 && tip.contains(QStringLiteral("0403:6001")) &&
               tip.contains(QStringLiteral("QEMU")),
           "panel list", QStringLiteral("%1 at %2, tip '%3'").arg(port).arg(index).arg(tip));

    form.connList->setCurrentIndex(index);
    form.connList->setEditText(port);
    form.connButton->click();
    const bool opened = form.openFlag == 1 && form.connButton->text() == QStringLiteral("Close");
    form.autoflash->click();
    const bool refreshed = opened && form.autoflash->isChecked() && form.Timer1->isActive() &&
                           readingArrives(form, nullptr, 30000);
    report(refreshed && messages.texts.isEmpty(), "panel open + AutoRefresh",
           QStringLiteral("opened %1, a timed reading %2 (altitude %3), messages [%4]")
               .arg(opened)
               .arg(refreshed ? "came" : "did not come")
               .arg(form.yjLabel->text(), messages.texts.join(QStringLiteral("; "))));

    // The close path says so on the status line before its message box, which
    // is slow to draw under emulation: time the close by the line.
    QElapsedTimer sinceUnplug;
    qint64 closedMs = -1;
    QObject::connect(form.StatusBar1, &QStatusBar::messageChanged, &form, [&](const QString& text) {
        if (closedMs < 0 && text == QStringLiteral("Current status: not connected")) {
            closedMs = sinceUnplug.elapsed();
        }
    });
    sinceUnplug.start();
    const bool unplugged = runCommand(QString::fromLocal8Bit(argv[2]));
    const bool closed = QTest::qWaitFor([&] { return form.openFlag == 0; }, 30000);
    QTest::qWait(3000); // time for any further message
    report(unplugged && closed && messages.texts.size() == 1 &&
               form.connButton->text() == QStringLiteral("Open") && form.linkFlag == 0 &&
               !form.Timer1->isActive(),
           "panel unplug during AutoRefresh",
           QStringLiteral("port closed %1 ms after device_del (caption %2, timer %3), "
                          "%4 message(s) [%5]")
               .arg(closedMs)
               .arg(form.connButton->text())
               .arg(form.Timer1->isActive() ? "running" : "stopped")
               .arg(messages.texts.size())
               .arg(messages.texts.join(QStringLiteral("; "))));

    // A port left spinning on its errors would keep a core busy.
    const long cpuBefore = cpuMs();
    QElapsedTimer idle;
    idle.start();
    QTest::qWait(3000);
    const long cpuUsed = cpuMs() - cpuBefore;
    report(cpuUsed * 4 < idle.elapsed(), "panel idle after unplug",
           QStringLiteral("%1 ms CPU in %2 ms").arg(cpuUsed).arg(idle.elapsed()));

    const int messagesBefore = static_cast<int>(messages.texts.size());
    const bool plugged = runCommand(QString::fromLocal8Bit(argv[3])) &&
                         QTest::qWaitFor([&] { return QFileInfo::exists("/dev/" + port); }, 60000);
    QTest::qWait(1000); // udev finishing with the new node
    form.connButton->click();
    const bool reopened = plugged && form.openFlag == 1;
    const bool read = reopened && readingArrives(form, form.getFlash, 30000);
    report(read && messages.texts.size() == messagesBefore, "panel replug: Open and Read",
           QStringLiteral("node back %1, open %2, Read gave altitude '%3', new messages [%4]")
               .arg(plugged)
               .arg(reopened)
               .arg(form.yjLabel->text())
               .arg(messages.texts.mid(messagesBefore).join(QStringLiteral("; "))));
    if (form.openFlag == 1) {
        form.connButton->click();
    }
    return failures == 0 ? 0 : 1;
}
