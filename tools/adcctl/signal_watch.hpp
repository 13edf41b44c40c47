// The signals that would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGALRM and the like) as events of the Qt loop, so that every way
// of stopping closes the port (restoring its settings and lock) before exit.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace adcctl {

// Holds the exit signals back for the whole process. Call before Qt starts
// any thread, so that no thread is left that would die of them.
bool blockExitSignals();

class SignalWatch : public QObject {
    Q_OBJECT
public:
    explicit SignalWatch(QObject* parent = nullptr);
    ~SignalWatch() override;

    bool isValid() const { return fd_ >= 0; }

signals:
    void exitRequested();

private:
    void onReadable();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace adcctl
