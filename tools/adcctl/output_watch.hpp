// Notices at once when the reader of our standard output goes away, as with
// `adcctl status --watch 10 | head -1`, rather than at the next reading,
// which could be a day later while the port stays held.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace adcctl {

class OutputWatch : public QObject {
    Q_OBJECT
public:
    // Watches stdout when it is a pipe; anything else is left alone (a
    // terminal or a file has no reader to lose).
    explicit OutputWatch(QObject* parent = nullptr);

signals:
    void readerGone();

private:
    void onActivated();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace adcctl
