// The system asking the panel to end (a logout or shutdown, a closed terminal,
// Ctrl+C) ends it the way closing its window does: the window closes, the
// event loop returns, and the port is closed on the way out. Left to their
// defaults, these requests kill the process with the port as it was: on Linux
// its lock file stays in /run/lock. Each platform hears them its own way.
#pragma once

#include <QObject>

namespace adc {

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; the QApplication must exist.
    explicit QuitOnSignal(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~QuitOnSignal() override;

private:
    // On the UI thread, once a request to end has arrived.
    Q_INVOKABLE void onSignal();

    QObject* listener_ = nullptr; // what the platform hears the requests with
};

} // namespace adc
