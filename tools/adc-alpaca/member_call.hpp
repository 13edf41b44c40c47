// One call of a device member as its handler sees it: the arguments, who
// asks, and the two ways to answer.
#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "alpaca_reply.hpp"
#include "alpaca_request.hpp"

namespace alpaca {

struct MemberCall {
    Arguments args;
    std::uint32_t clientId = 0;
    QHostAddress peer;
    // HTTP 200 with the outcome's ErrorNumber; once.
    std::function<void(const Outcome&)> reply;
    // HTTP 400 with the reason; once, instead of reply.
    std::function<void(const QString&)> badRequest;

    // A parameter the member needs; a 400 naming it when it is missing.
    std::optional<QString> required(const QString& name) const;
    // The channel number in "Id": a 400 when missing or no integer, an
    // invalid-value error outside 0..MaxSwitch-1. Empty once answered.
    std::optional<int> channelId() const;
};

} // namespace alpaca
