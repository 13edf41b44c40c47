// The exit signals (exit_signals.hpp) as events of the Qt loop.
#pragma once

#include <QObject>

#include "exit_signals.hpp"

class QSocketNotifier;

namespace adcctl {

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
