// What the adc-alpaca tests run against: the real server as a child process,
// an HTTP client that sends exactly the bytes a test asks for, and an ADC of
// the test's own on a pseudo-terminal that records every byte it receives.
#pragma once

#include "held_pty.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame.hpp"

namespace alpacatest {

// Only bounds a broken test.
inline constexpr int kPatienceMs = 15000;

struct Response {
    int status = 0; // 0: no reply at all
    QByteArray headers;
    QByteArray body;
    QJsonObject json() const;
    int errorNumber() const { return json().value("ErrorNumber").toInt(-1); }
    bool ok() const { return status == 200 && errorNumber() == 0; }
};

// One keep-alive connection.
class HttpClient {
public:
    explicit HttpClient(quint16 port);
    Response get(const QByteArray& pathAndQuery);
    Response put(const QByteArray& path, const QByteArray& form);
    // Sends exactly these bytes and reads one reply.
    Response raw(const QByteArray& bytes);
    QTcpSocket& socket() { return socket_; }

private:
    Response readResponse();

    quint16 port_;
    QTcpSocket socket_;
};

// adc-alpaca on a free HTTP port, with a configuration folder of its own.
class AlpacaServer {
public:
    explicit AlpacaServer(const QStringList& args, const QString& configHome = {});
    ~AlpacaServer();
    bool started() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString stdoutText() const { return out_; }
    QString log();
    // SIGTERM, then the exit code (-1 when it did not end by itself).
    int stop();
    qint64 pid() const { return process_.processId(); }

private:
    QTemporaryDir config_;
    QProcess process_;
    quint16 port_ = 0;
    QString out_;
    QString err_;
};

// An ADC on a pseudo-terminal, answered from a thread of its own.
class FakeAdc {
public:
    FakeAdc();
    ~FakeAdc();
    const std::string& path() const { return pty_.path(); }

    std::vector<std::string> commands(); // the texts from ':' to '#', in order
    QByteArray received();               // every byte, as it came
    int queries();                       // status queries seen
    void setSilent(bool silent) { silent_ = silent; }
    // A slow board: each status reply only after this long.
    void setReplyDelayMs(int ms) { replyDelayMs_ = ms; }
    void setIgnoreSettings(bool ignore) { ignoreSettings_ = ignore; }
    // Each status answer is these bytes instead, written at once.
    void setAnswer(const QByteArray& bytes);
    // Each setting is answered at once with a frame that shows it, whether
    // or not it was taken.
    void setEchoSettings(bool echo) { echoSettings_ = echo; }
    void clear();
    adc::Status status();

private:
    void run();
    void handle(const std::string& text);
    void writeAll(const QByteArray& bytes);

    adc::test::HeldPty pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> replyDelayMs_{0};
    std::atomic<bool> ignoreSettings_{false};
    std::atomic<bool> echoSettings_{false};
    QByteArray answer_;
    std::mutex mutex_;
    QByteArray received_;
    QByteArray pending_;
    std::vector<std::string> commands_;
    adc::Status status_;
};

// adc-sim as a child process.
class Sim {
public:
    explicit Sim(const QStringList& args);
    ~Sim();
    const QString& path() const { return path_; }
    QString log();
    void kill();

private:
    QProcess process_;
    QString path_;
    QString log_;
};

// A plain socket connected to the server on loopback, as a script's client
// would use, without Qt's buffering; -1 when it cannot connect.
int plainSocketTo(quint16 port);

// Connected, with the given client id, or a failed expectation.
bool connectClient(HttpClient& client, int clientId);

// PUT Connect or Disconnect ("connect", "disconnect"), then Connecting read
// until it is false: its last answer, which carries the call's error if it
// failed (or the PUT's own, if that was refused).
Response untilConnected(HttpClient& client, const QByteArray& member, int clientId);

} // namespace alpacatest
