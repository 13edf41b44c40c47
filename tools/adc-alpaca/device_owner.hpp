// The one owner of the ADC's port. The port opens when the first client
// connects and closes when the last one disconnects; whatever the clients
// ask is done in turn, one exchange on the line at a time, and a reading is
// shared by every client that asks within a short time, so that several
// programs polling once a second do not multiply the traffic on a 9600 baud
// line.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "adc_road.hpp"
#include "frame.hpp"
#include "serial_link.hpp"
#include "setting_check.hpp"
#include "switch_channels.hpp"

namespace alpaca {

struct DeviceResult {
    int errorNumber = 0; // an Alpaca ErrorNumber; 0 when done
    QString message;
    std::optional<adc::Status> status;
};

using DeviceDone = std::function<void(const DeviceResult&)>;

struct DeviceTiming {
    // From a status query to its reply.
    std::chrono::milliseconds patience{1000};
    // How long one reading answers every client that asks.
    std::chrono::milliseconds shareReadingFor{1000};
    // After a restart command, before the first query (a setting's reads
    // follow the shared road of setting_check).
    std::chrono::milliseconds confirmGap{100};
    // How long a restarting ADC may stay silent.
    std::chrono::milliseconds restartPatience{10000};
};

struct TimedReading {
    adc::Status status;
    QDateTime at;
};

class DeviceOwner : public QObject {
    Q_OBJECT
public:
    DeviceOwner(QString portName, std::unique_ptr<adc::serial::SerialLink> link,
                DeviceTiming timing = {}, QObject* parent = nullptr);
    ~DeviceOwner() override;

    // Opens the port for the first client, and has the ADC answer once. The
    // open's waits (the port's checks, a tcp:// connect) hold up nothing
    // else; clients that ask while it is under way share it.
    void connectClient(std::uint32_t clientId, DeviceDone done);
    // However many ClientIDs a client makes up, this many are held.
    static constexpr std::size_t kMostClients = 256;
    // The port closes once no client is left, after what is under way; a
    // connect of this client's still under way is given up. `done` follows
    // once the port has closed, or at once when it stays open for others.
    void disconnectClient(std::uint32_t clientId, DeviceDone done = {});
    bool connected(std::uint32_t clientId) const;
    bool portOpen() const { return link_->isOpen(); }

    void readStatus(DeviceDone done);
    // Sends the setting and reads the status until the ADC shows it.
    void applySetting(const Setting& setting, DeviceDone done);
    // Sends the restart and waits until the ADC answers again.
    void restart(DeviceDone done);

    // The program is ending: whatever waits is told so, and the port closes.
    void shutDown();

    const QString& portName() const { return portName_; }
    std::optional<TimedReading> lastReading() const { return last_; }
    // Why the port last closed without being asked to, or failed to open.
    const QString& lastProblem() const { return problem_; }

signals:
    void logLine(const QString& line);

private:
    enum class Kind { Open, Read, Set, Restart, Close };
    struct Job {
        Kind kind = Kind::Read;
        std::set<std::uint32_t> clients; // for an open: whom it connects
        Setting setting;
        std::vector<DeviceDone> waiters;
    };

    void enqueue(Job job);
    void runNext();
    void startOpen();
    void onOpened(const std::optional<adc::serial::OpenError>& failure);
    Job* openUnderway();
    void finishJob(const DeviceResult& result);
    void failAll(int errorNumber, const QString& message);
    void onOpenRead(const adc::serial::RoadResult& result);
    void onRoad(const adc::serial::RoadResult& result);
    void onLinkLost(int errorNumber, const QString& message);
    void closePort();
    bool freshReading() const;

    QString portName_;
    std::unique_ptr<adc::serial::SerialLink> link_;
    DeviceTiming timing_;
    adc::serial::AdcRoad road_;
    std::deque<Job> queue_;
    std::optional<Job> current_;
    std::set<std::uint32_t> clients_;
    std::optional<TimedReading> last_;
    QElapsedTimer lastAge_;
    QString problem_;
    // Tells an open's result from one given up on.
    std::uint64_t openTicket_ = 0;
};

} // namespace alpaca
