// Platform 7's asynchronous Connect and Disconnect, per ClientID: Connecting
// reads true from the call until the port is open and the ADC has answered
// (or closed, for the last client's Disconnect), and a Connect that failed
// meanwhile is told by the next read of Connecting, once.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "alpaca_reply.hpp"

namespace alpaca {

class ConnectProgress {
public:
    // A Connect or Disconnect began for the client; a failure not yet told
    // of is forgotten. The number names the call to end().
    std::uint64_t begin(std::uint32_t client);
    // It ended; with an error number other than 0, a failure to tell, unless
    // the client has made a later call since.
    void end(std::uint32_t client, std::uint64_t call, const Outcome& outcome);
    bool underway(std::uint32_t client) const;
    // As many clients as are let connect or disconnect at once.
    bool full() const { return underway_.size() >= kMostUnderway; }
    // Connecting's answer: true while under way, else false or the failure
    // (then forgotten).
    Outcome connecting(std::uint32_t client);

    // However many ClientIDs a client makes up, this much is held.
    static constexpr std::size_t kMostFailures = 64;
    static constexpr std::size_t kMostUnderway = 256;

private:
    struct Calls {
        int underway = 0;
        std::uint64_t latest = 0;
    };
    std::map<std::uint32_t, Calls> underway_;
    std::uint64_t lastCall_ = 0;
    std::map<std::uint32_t, Outcome> failures_;
    std::deque<std::uint32_t> failureOrder_;
};

} // namespace alpaca
