// A real ser2net in the foreground, serving one device on a free loopback
// port, for tests that reach the ADC the way an observatory's network does.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

class Ser2net {
public:
    // Serves `device` (a terminal path) at 9600 8N1 on 127.0.0.1; `options`
    // are further lines for the connection's options (e.g. "chardelay: false").
    explicit Ser2net(const QString& device, const QStringList& options = {})
        : device_(device), options_(options) {
        if (program().isEmpty() || !dir_.isValid()) {
            return;
        }
        // A port found free can be taken before ser2net binds it; then try another.
        for (int attempt = 0; attempt < 10 && !running(); ++attempt) {
            start(freePort());
        }
    }
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    static QString program() {
        return QStandardPaths::findExecutable(
            QStringLiteral("ser2net"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    }

    bool running() const { return process_.state() == QProcess::Running && port_ != 0; }
    quint16 port() const { return port_; }
    QString name() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    QString log() { return QString::fromLocal8Bit(process_.readAll()); }

    // Like the server's machine going down: SIGTERM, and wait for it to end.
    void stop() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    static quint16 freePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    void start(quint16 port) {
        const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return;
        }
        // A second client takes the device over unless an option says otherwise.
        const bool kickGiven = options_.filter(QStringLiteral("kickolduser:")).size() > 0;
        file.write(QStringLiteral("connection: &adc\n"
                                  "    accepter: tcp,127.0.0.1,%1\n"
                                  "    connector: serialdev,%2,9600n81,local\n"
                                  "    options:\n"
                                  "%3"
                                  "      mdns: false\n")
                       .arg(port)
                       .arg(device_)
                       .arg(kickGiven ? QString() : QStringLiteral("      kickolduser: true\n"))
                       .toUtf8());
        for (const QString& option : options_) {
            file.write(QStringLiteral("      %1\n").arg(option).toUtf8());
        }
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program(),
                       {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config,
                        QStringLiteral("-P"), dir_.filePath(QStringLiteral("ser2net.pid"))});
        if (!process_.waitForStarted(5000)) {
            return;
        }
        // Listening is read from /proc rather than by connecting: a connection
        // would make ser2net open the device.
        const QDeadlineTimer patience(10000);
        while (!patience.hasExpired() && process_.state() == QProcess::Running) {
            if (isListening(port, process_.processId())) {
                port_ = port;
                return;
            }
            QThread::msleep(20);
        }
        stop();
    }

    // Whether `pid` itself listens on the port: when two servers race for one
    // port, the loser must not take the winner's listener for its own.
    static bool isListening(quint16 port, qint64 pid) {
        const QByteArray local =
            QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile file(QString::fromLatin1(table));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                // sl local_address rem_address st ... inode: 0A is LISTEN.
                if (fields.size() > 9 && fields[1].endsWith(local) && fields[3] == "0A" &&
                    holdsSocket(pid, fields[9])) {
                    return true;
                }
            }
        }
        return false;
    }

    static bool holdsSocket(qint64 pid, const QByteArray& inode) {
        const QByteArray wanted = "socket:[" + inode + "]";
        QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const QByteArray path = fds.filePath(fd).toLocal8Bit();
            const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
            if (length > 0 && wanted == QByteArray(target, static_cast<int>(length))) {
                return true;
            }
        }
        return false;
    }

    QString device_;
    QStringList options_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// CPU time (user + system) a process has used so far, in milliseconds, from
// /proc/PID/stat; -1 when it cannot be read.
inline long cpuMsOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    const auto end = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    // After the name: state is field 0, utime is 11, stime is 12.
    if (fields.size() < 13) {
        return -1;
    }
    const long ticks = fields[11].toLong() + fields[12].toLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}
