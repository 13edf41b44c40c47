// The real adc-sim as a child process, for tests that drive the panel against it.
#pragma once

#include <QProcess>
#include <QStringList>

class SimRunner {
public:
    explicit SimRunner(const QStringList& args) {
        process_.start(QStringLiteral(ADC_SIM_PATH), args);
        if (process_.waitForStarted(5000) && process_.waitForReadyRead(5000)) {
            while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
            }
            port_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
        }
    }
    ~SimRunner() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    SimRunner(const SimRunner&) = delete;
    SimRunner& operator=(const SimRunner&) = delete;

    QString port() const { return port_; }

    // What it has logged so far with -v, one line per entry.
    QStringList log() {
        log_ += QString::fromLocal8Bit(process_.readAllStandardError());
        return log_.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QProcess process_;
    QString port_;
    QString log_;
};
