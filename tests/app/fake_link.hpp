// A serial link the tests control: it can refuse to open, refuse a write,
// deliver a chosen chunk, or lose the device.
#pragma once

#include <QByteArrayList>

#include "serial_errors.hpp"
#include "serial_link.hpp"

class FakeLink : public adc::serial::SerialLink {
    Q_OBJECT
public:
    bool failOpen = false;
    bool failWrites = false;
    bool open = false;
    int startCalls = 0;
    int stopCalls = 0;
    QStringList openedNames;
    QByteArrayList written;

    void StartComm() override {
        ++startCalls;
        if (failOpen || open) {
            throw adc::serial::OpenError(adc::serial::OpenFailure::Other,
                                         QStringLiteral("refused"));
        }
        open = true;
        openedNames << CommName;
    }
    void StopComm() override {
        ++stopCalls;
        open = false;
    }
    bool WriteCommData(const char* data, qsizetype length) override {
        if (!open || failWrites || length <= 0) {
            return false;
        }
        written << QByteArray(data, length);
        return true;
    }
    bool isOpen() const override { return open; }

    void deliver(const QByteArray& chunk) { emit dataReceived(chunk); }
    void loseDevice() {
        open = false;
        emit deviceLost();
    }
};
