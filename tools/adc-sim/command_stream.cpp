/*
 * Builds commands byte by byte in pending_, which is empty or holds a ':' and the bytes that
 * fitted after it. A full command leaves as a Command item, a broken one through ignore(), and an
 * unfinished one waits for the next feed().
 */
#include "command_stream.hpp"

#include "commands.hpp"

namespace adc::sim {

namespace {

constexpr std::size_t kTextLength = 7;
constexpr std::size_t kWireLength = kTextLength + kLineEnding.size();

// The byte expected at position `index` of a command whose text part is not
// checked beyond its marks.
bool fits(std::size_t index, char byte) {
    if (index == kTextLength - 1) {
        return byte == '#';
    }
    if (index >= kTextLength) {
        return byte == kLineEnding[index - kTextLength];
    }
    return byte != '#';
}

} // namespace

void CommandStream::ignore(std::vector<Item>& out, const std::string& bytes) {
    if (bytes.empty()) {
        return;
    }
    // Joins only within one feed(): a run split across two calls gives two items.
    if (!out.empty() && out.back().kind == Item::Kind::Ignored) {
        out.back().bytes += bytes;
    } else {
        out.push_back({Item::Kind::Ignored, bytes});
    }
}

std::vector<CommandStream::Item> CommandStream::feed(std::span<const std::uint8_t> bytes) {
    std::vector<Item> out;
    for (const std::uint8_t b : bytes) {
        const char c = static_cast<char>(b);
        // Tested before fits(), which would accept a ':' as text: ":12:" passes over ":12" and
        // starts again.
        if (c == ':') {
            ignore(out, pending_);
            pending_.assign(1, c);
            continue;
        }
        if (pending_.empty()) {
            ignore(out, std::string(1, c));
            continue;
        }
        if (!fits(pending_.size(), c)) {
            // The misfit byte is never ':', so no command start is lost with it.
            ignore(out, pending_ + c);
            pending_.clear();
            continue;
        }
        pending_ += c;
        if (pending_.size() == kWireLength) {
            out.push_back({Item::Kind::Command, pending_.substr(0, kTextLength)});
            pending_.clear();
        }
    }
    return out;
}

} // namespace adc::sim
