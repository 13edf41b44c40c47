// SIGTERM (a desktop logout), SIGHUP (a closed terminal) and SIGINT (Ctrl+C)
// end the panel the way closing its window does: the window closes, the event
// loop returns, and the port is closed on the way out, its lock file removed.
// Left to their defaults, these signals would kill the process with the lock
// file still in /run/lock.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace adc {

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; the QApplication must exist.
    explicit QuitOnSignal(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~QuitOnSignal() override;

private:
    void onSignal();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace adc
