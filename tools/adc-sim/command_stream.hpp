// Splits the bytes the simulated device receives into whole commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace adc::sim {

// A command on the wire is a 7-character text ":?????#" followed by the
// 5-character ending. Only a command whose every byte arrived in that shape
// counts; everything else is passed over, and a ':' always starts over,
// since no command holds one anywhere but at its start.
class CommandStream {
public:
    struct Item {
        enum class Kind { Command, Ignored };
        Kind kind = Kind::Command;
        std::string bytes; // the command text without its ending, or the bytes passed over

        friend bool operator==(const Item&, const Item&) = default;
    };

    // Feeds received bytes, which may hold any part of any number of commands.
    // Returns, in order, each command completed and each run of bytes passed over.
    // A command still incomplete at the end is kept for the next feed.
    std::vector<Item> feed(std::span<const std::uint8_t> bytes);

    // Forgets a command under way, as a restarted device does.
    void reset() { pending_.clear(); }

    bool partial() const { return !pending_.empty(); }

private:
    void ignore(std::vector<Item>& out, const std::string& bytes);

    std::string pending_;
};

} // namespace adc::sim
