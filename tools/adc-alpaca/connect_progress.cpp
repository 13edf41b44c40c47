#include "connect_progress.hpp"

#include <algorithm>

namespace alpaca {

std::uint64_t ConnectProgress::begin(std::uint32_t client) {
    Calls& calls = underway_[client];
    ++calls.underway;
    calls.latest = ++lastCall_;
    failures_.erase(client);
    return calls.latest;
}

void ConnectProgress::end(std::uint32_t client, std::uint64_t call, const Outcome& outcome) {
    const auto it = underway_.find(client);
    if (it == underway_.end()) {
        return;
    }
    const bool latest = it->second.latest == call;
    if (--it->second.underway <= 0) {
        underway_.erase(it);
    }
    if (!latest) {
        return;
    }
    if (outcome.errorNumber == kNoError) {
        return;
    }
    if (!failures_.contains(client)) {
        failureOrder_.push_back(client);
    }
    failures_[client] = outcome;
    while (failures_.size() > kMostFailures) {
        failures_.erase(failureOrder_.front());
        failureOrder_.pop_front();
    }
    // Entries already told of linger in the order; drop them there too.
    std::erase_if(failureOrder_, [this](std::uint32_t c) { return !failures_.contains(c); });
}

bool ConnectProgress::underway(std::uint32_t client) const {
    return underway_.contains(client);
}

Outcome ConnectProgress::connecting(std::uint32_t client) {
    if (underway(client)) {
        return Outcome::ok(true);
    }
    const auto it = failures_.find(client);
    if (it == failures_.end()) {
        return Outcome::ok(false);
    }
    const Outcome failure = it->second;
    failures_.erase(it);
    return failure;
}

} // namespace alpaca
