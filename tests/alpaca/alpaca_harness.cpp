#include "alpaca_harness.hpp"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QThread>
#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "device_commands.hpp"

namespace alpacatest {

QJsonObject Response::json() const {
    return QJsonDocument::fromJson(body).object();
}

HttpClient::HttpClient(quint16 port) : port_(port) {}

Response HttpClient::get(const QByteArray& pathAndQuery) {
    return raw("GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

Response HttpClient::put(const QByteArray& path, const QByteArray& form) {
    return raw("PUT " + path +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(form.size()) + "\r\n\r\n" + form);
}

Response HttpClient::raw(const QByteArray& bytes) {
    if (socket_.state() != QAbstractSocket::ConnectedState) {
        socket_.abort();
        socket_.connectToHost(QHostAddress::LocalHost, port_);
        if (!socket_.waitForConnected(kPatienceMs)) {
            return {};
        }
    }
    socket_.write(bytes);
    socket_.waitForBytesWritten(kPatienceMs);
    return readResponse();
}

Response HttpClient::readResponse() {
    Response r;
    QByteArray buffer;
    const QDeadlineTimer deadline(kPatienceMs);
    qsizetype headEnd = -1;
    qsizetype length = 0;
    while (!deadline.hasExpired()) {
        buffer += socket_.readAll();
        if (headEnd < 0 && (headEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
            r.headers = buffer.left(headEnd);
            r.status = buffer.mid(9, 3).toInt();
            const QRegularExpression len("Content-Length: (\\d+)",
                                         QRegularExpression::CaseInsensitiveOption);
            const auto m = len.match(QString::fromLatin1(r.headers));
            length = m.hasMatch() ? m.captured(1).toLongLong() : 0;
        }
        if (headEnd >= 0 && buffer.size() >= headEnd + 4 + length) {
            r.body = buffer.mid(headEnd + 4, length);
            return r;
        }
        if (socket_.state() != QAbstractSocket::ConnectedState && socket_.bytesAvailable() == 0) {
            break;
        }
        socket_.waitForReadyRead(100);
    }
    r.status = 0;
    return r;
}

AlpacaServer::AlpacaServer(const QStringList& args, const QString& configHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configHome.isEmpty() ? config_.path() : configHome);
    process_.setProcessEnvironment(env);
    QStringList all = args;
    if (!args.contains("--http-port")) {
        all << "--http-port"
            << "0";
    }
    if (!args.contains("--discovery-port")) {
        all << "--discovery-port"
            << "off";
    }
    process_.start(QStringLiteral(ADC_ALPACA_BINARY), all);
    if (!process_.waitForStarted(kPatienceMs)) {
        return;
    }
    const QDeadlineTimer deadline(kPatienceMs);
    const QRegularExpression url("http://[^ ]+:(\\d+)/");
    while (!deadline.hasExpired()) {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        const auto m = url.match(out_);
        if (m.hasMatch() && out_.contains("discovery")) {
            port_ = static_cast<quint16>(m.captured(1).toUInt());
            return;
        }
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.waitForReadyRead(100);
    }
}

AlpacaServer::~AlpacaServer() {
    stop();
}

QString AlpacaServer::log() {
    err_ += QString::fromUtf8(process_.readAllStandardError());
    return err_;
}

int AlpacaServer::stop() {
    if (process_.state() == QProcess::NotRunning) {
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    process_.terminate();
    if (!process_.waitForFinished(kPatienceMs)) {
        process_.kill();
        process_.waitForFinished(kPatienceMs);
        return -1;
    }
    log();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

FakeAdc::FakeAdc() {
    status_.temperatureRaw = 2500;
    status_.altitudeRaw = 4500;
    status_.tiltByte = 90;
    if (!pty_.isOpen()) {
        return;
    }
    thread_ = std::thread([this] { run(); });
}

FakeAdc::~FakeAdc() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FakeAdc::run() {
    while (!stop_) {
        pollfd p{pty_.master(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        char buf[256];
        const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        if (n <= 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        received_.append(buf, n);
        pending_.append(buf, n);
        // Commands are seven characters and the five of the line ending.
        for (qsizetype start;
             (start = pending_.indexOf(':')) >= 0 && pending_.size() - start >= 12;) {
            const QByteArray command = pending_.mid(start, 12);
            pending_.remove(0, start + 12);
            if (command.endsWith("a\\r\\n")) {
                handle(command.left(7).toStdString());
            }
        }
    }
}

void FakeAdc::handle(const std::string& text) {
    commands_.push_back(text);
    const auto command = adc::parseCommandText(text);
    if (!command) {
        return;
    }
    using Kind = adc::DeviceCommand::Kind;
    switch (command->kind) {
    case Kind::GetStatus:
        if (silent_) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(replyDelayMs_.load()));
        if (!answer_.isEmpty()) {
            writeAll(answer_);
            return;
        }
        {
            const auto frame = adc::encodeStatusFrame(status_);
            [[maybe_unused]] const ssize_t n = ::write(pty_.master(), frame.data(), frame.size());
        }
        return;
    case Kind::Reset:
        status_.mode = 0;
        status_.compensation = 0;
        status_.tiltByte = 90;
        return;
    default:
        break;
    }
    adc::Status shown = status_;
    if (command->kind == Kind::Mode) {
        shown.mode = static_cast<std::uint8_t>(command->value);
    } else if (command->kind == Kind::Compensation) {
        shown.compensation = static_cast<std::int16_t>(command->value);
    } else {
        shown.tiltByte = static_cast<std::uint8_t>(command->value + 90);
    }
    if (echoSettings_) {
        const auto frame = adc::encodeStatusFrame(shown);
        [[maybe_unused]] const ssize_t n = ::write(pty_.master(), frame.data(), frame.size());
        // A query written right behind the setting reaches a real ADC only
        // after the setting's own time on the wire: it is answered later.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    if (!ignoreSettings_) {
        status_ = shown;
    }
}

void FakeAdc::setAnswer(const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    answer_ = bytes;
}

void FakeAdc::writeAll(const QByteArray& bytes) {
    // The server reads as it comes; a burst larger than the terminal holds
    // waits for it.
    for (qsizetype at = 0; at < bytes.size() && !stop_;) {
        pollfd p{pty_.master(), POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        const ssize_t n =
            ::write(pty_.master(), bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
        if (n > 0) {
            at += n;
        }
    }
}

std::vector<std::string> FakeAdc::commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

QByteArray FakeAdc::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

int FakeAdc::queries() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& c : commands_) {
        n += c == ":GetAl#" ? 1 : 0;
    }
    return n;
}

void FakeAdc::clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
    received_.clear();
}

adc::Status FakeAdc::status() {
    std::lock_guard lock(mutex_);
    return status_;
}

Sim::Sim(const QStringList& args) {
    process_.start(QStringLiteral(ADC_SIM_BINARY), args + QStringList{"-v"});
    if (process_.waitForStarted(kPatienceMs)) {
        while (!process_.canReadLine() && process_.waitForReadyRead(kPatienceMs)) {
        }
        path_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
}

Sim::~Sim() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(kPatienceMs)) {
            process_.kill();
            process_.waitForFinished(kPatienceMs);
        }
    }
}

QString Sim::log() {
    log_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return log_;
}

void Sim::kill() {
    process_.kill();
    process_.waitForFinished(kPatienceMs);
}

int plainSocketTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool connectClient(HttpClient& client, int clientId) {
    const Response r = client.put("/api/v1/switch/0/connected",
                                  "Connected=true&ClientID=" + QByteArray::number(clientId) +
                                      "&ClientTransactionID=1");
    return r.ok();
}

Response untilConnected(HttpClient& client, const QByteArray& member, int clientId) {
    const QByteArray id = QByteArray::number(clientId);
    const Response put = client.put("/api/v1/switch/0/" + member, "ClientID=" + id);
    if (!put.ok()) {
        return put;
    }
    const QDeadlineTimer deadline(kPatienceMs);
    Response r;
    do {
        r = client.get("/api/v1/switch/0/connecting?ClientID=" + id);
    } while (r.ok() && r.json().value("Value").toBool() && !deadline.hasExpired() &&
             (QThread::msleep(20), true));
    return r;
}

} // namespace alpacatest
