#include "host_lookup.hpp"

#include "name_resolver.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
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
                HostLookup result = resolveHostNow(fresh->host);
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
