#include "member_call.hpp"

#include "shown_text.hpp"
#include "switch_channels.hpp"

namespace alpaca {

std::optional<QString> MemberCall::required(const QString& name) const {
    auto value = args.find(name);
    if (!value) {
        badRequest(QStringLiteral("missing parameter %1%2")
                       .arg(name, args.method() == Method::Put
                                      ? QStringLiteral(" (form names are case-sensitive)")
                                      : QString()));
    }
    return value;
}

std::optional<int> MemberCall::channelId() const {
    const auto text = required(QStringLiteral("Id"));
    if (!text) {
        return std::nullopt;
    }
    const auto id = integerArgument(*text);
    if (!id) {
        badRequest(QStringLiteral("Id '%1' is not an integer").arg(shown(*text)));
        return std::nullopt;
    }
    if (!validChannel(*id)) {
        reply(Outcome::error(
            kInvalidValue,
            QStringLiteral("Id %1 is outside 0 to %2").arg(shown(*text)).arg(kChannelCount - 1)));
        return std::nullopt;
    }
    return id;
}

} // namespace alpaca
