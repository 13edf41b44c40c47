#include "host_lookup.hpp"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace adc::serial {

namespace {

using Clock = std::chrono::steady_clock;

// Addresses that came after their caller gave up serve the next ask for the
// same name for this long; a name server that answers in 3 s then still
// lets the second Open through.
constexpr auto kLateAnswerKept = std::chrono::seconds(30);

struct Pending {
    std::string host;
    bool finished = false;
    bool taken = false;
    Clock::time_point finishedAt{};
    HostLookup result;
};

// The program's one lookup. Never destroyed: a lookup thread may still be
// running when static objects are torn down at exit.
struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Pending> pending;
};

Slot& slot() {
    static auto* const s = new Slot;
    return *s;
}

HostLookup resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    HostLookup lookup;
    errno = 0;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        const int error = errno;
        lookup.outOfDescriptors = error == EMFILE || error == ENFILE;
        lookup.error = QString::fromLocal8Bit(::gai_strerror(rc));
        return lookup;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        QHostAddress address(a->ai_addr);
        if (!address.isNull() && !lookup.addresses.contains(address)) {
            lookup.addresses.append(address);
        }
    }
    ::freeaddrinfo(found);
    if (lookup.addresses.isEmpty()) {
        lookup.error = QStringLiteral("no address for this name");
    }
    return lookup;
}

QString noAnswer(std::chrono::milliseconds limit) {
    return QStringLiteral("no answer from the name server within %1 ms")
        .arg(static_cast<long long>(limit.count()));
}

} // namespace

HostLookup lookupHost(const QString& host, std::chrono::milliseconds limit) {
    const std::string name = host.toStdString();
    const auto deadline = Clock::now() + limit;
    Slot& s = slot();
    std::unique_lock lock(s.mutex);

    const auto reusable = [&] {
        const auto& p = s.pending;
        // A late failure is not kept: the next Open asks again.
        return p && p->host == name &&
               (!p->finished || (!p->taken && !p->result.addresses.isEmpty() &&
                                 Clock::now() - p->finishedAt < kLateAnswerKept));
    };
    if (!reusable()) {
        // Another name's lookup still waiting on the resolver is let finish
        // first, so that no more than one ever waits on it.
        if (!s.changed.wait_until(lock, deadline,
                                  [&] { return !s.pending || s.pending->finished; })) {
            return {{},
                    noAnswer(limit) + QStringLiteral(" (still looking up ") +
                        QString::fromStdString(s.pending->host) + QLatin1Char(')'),
                    false};
        }
        auto fresh = std::make_shared<Pending>();
        fresh->host = name;
        try {
            std::thread([fresh, &s] {
                HostLookup result = resolve(fresh->host);
                const std::lock_guard done(s.mutex);
                fresh->result = std::move(result);
                fresh->finished = true;
                fresh->finishedAt = Clock::now();
                s.changed.notify_all();
            }).detach();
        } catch (const std::system_error& e) {
            return {{},
                    QStringLiteral("cannot start the name lookup: ") +
                        QString::fromLocal8Bit(e.what()),
                    false};
        }
        s.pending = std::move(fresh);
    }

    const std::shared_ptr<Pending> mine = s.pending;
    if (!s.changed.wait_until(lock, deadline, [&] { return mine->finished; })) {
        return {{}, noAnswer(limit), false};
    }
    mine->taken = true;
    return mine->result;
}

} // namespace adc::serial
