#include "host_lookup.hpp"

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

struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    HostLookup result;
};

HostLookup resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    HostLookup lookup;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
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

} // namespace

HostLookup lookupHost(const QString& host, std::chrono::milliseconds limit) {
    // getaddrinfo cannot be cancelled, so it runs on a thread of its own that
    // may outlive this call; what it shares with us lives as long as either.
    auto pending = std::make_shared<Pending>();
    try {
        std::thread([pending, name = host.toStdString()] {
            HostLookup result = resolve(name);
            const std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return {{},
                QStringLiteral("cannot start the name lookup: ") +
                    QString::fromLocal8Bit(e.what())};
    }

    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_for(lock, limit, [&] { return pending->finished; })) {
        return {{},
                QStringLiteral("no answer from the name server within %1 ms")
                    .arg(static_cast<long long>(limit.count()))};
    }
    return pending->result;
}

} // namespace adc::serial
