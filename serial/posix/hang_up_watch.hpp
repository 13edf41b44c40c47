// Notices an open serial port's line hanging up (a pulled USB adapter, the
// other end of a pseudo-terminal closed) from the descriptor itself.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <memory>

class QSocketNotifier;

namespace adc::serial {

// QSerialPort cannot be trusted to report a hang-up: Qt 6.4 says ReadError at
// once, Qt 6.8 says nothing until the next write while its own notifier spins
// on the dead descriptor. This watches a duplicate of the port's descriptor
// (one notifier per descriptor is all Qt's event dispatcher allows) and says
// hungUp() once when poll reports POLLHUP, POLLERR or POLLNVAL. Bytes that are
// merely waiting to be read are left to QSerialPort.
class HangUpWatch : public QObject {
    Q_OBJECT
public:
    explicit HangUpWatch(QObject* parent = nullptr);
    ~HangUpWatch() override;

    // Starts watching the open `port`; false when its descriptor could not be
    // duplicated (out of descriptors), and then nothing is watched.
    bool watch(const QSerialPort& port);
    // Stops watching: call before the port is closed.
    void stop();
    bool watching() const { return descriptor_ >= 0; }

signals:
    void hungUp();

private:
    void onActivity();

    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Whether the descriptor reports its line hung up, asking without waiting.
bool descriptorHungUp(int descriptor);

} // namespace adc::serial
