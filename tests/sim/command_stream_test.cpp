#include <gtest/gtest.h>

#include "command_stream.hpp"

namespace {

using adc::sim::CommandStream;
using Item = CommandStream::Item;
using Kind = Item::Kind;

const std::string kEnd = "a\\r\\n";

Item command(std::string text) {
    return {Kind::Command, std::move(text)};
}
Item ignored(std::string bytes) {
    return {Kind::Ignored, std::move(bytes)};
}

// Feeds each chunk in turn; runs of ignored bytes that a chunk boundary cut
// in two are joined, since where a read ends says nothing about the stream.
std::vector<Item> run(CommandStream& stream, const std::vector<std::string>& chunks) {
    std::vector<Item> all;
    for (const auto& chunk : chunks) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(chunk.data());
        for (auto& item : stream.feed({data, chunk.size()})) {
            if (item.kind == Kind::Ignored && !all.empty() && all.back().kind == Kind::Ignored) {
                all.back().bytes += item.bytes;
            } else {
                all.push_back(std::move(item));
            }
        }
    }
    return all;
}

std::vector<std::string> bytewise(const std::string& text) {
    std::vector<std::string> out;
    for (const char c : text) {
        out.emplace_back(1, c);
    }
    return out;
}

struct StreamCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Item> expected;
};

TEST(CommandStream, Sequences) {
    const StreamCase cases[] = {
        {"one whole command", {":GetAl#" + kEnd}, {command(":GetAl#")}},
        {"two commands in one chunk",
         {":Co128#" + kEnd + ":Ti-05#" + kEnd},
         {command(":Co128#"), command(":Ti-05#")}},
        {"garbage before a command",
         {"\x01zz#*" + std::string(":Mode1#") + kEnd},
         {ignored("\x01zz#*"), command(":Mode1#")}},
        {"a command split at every byte", bytewise(":Reset#" + kEnd), {command(":Reset#")}},
        {"a command split inside its ending", {":GetAl#a\\", "r\\n"}, {command(":GetAl#")}},
        {"a ':' restarts a broken command",
         {":Mo", ":GetAl#" + kEnd},
         {ignored(":Mo"), command(":GetAl#")}},
        {"a ':' inside the ending restarts too",
         {":Mode1#a\\:GetAl#" + kEnd},
         {ignored(":Mode1#a\\"), command(":GetAl#")}},
        {"CR LF bytes are not the ending",
         {":Mode1#\r\n" + std::string(":Mode0#") + kEnd},
         {ignored(":Mode1#\r\n"), command(":Mode0#")}},
        {"an ending cut short by the next command",
         {":Mode1#a\\r:Mode0#" + kEnd},
         {ignored(":Mode1#a\\r"), command(":Mode0#")}},
        {"a text of the wrong length",
         {":Mode#" + kEnd, ":Co0128#" + kEnd},
         {ignored(":Mode#" + kEnd + ":Co0128#" + kEnd)}},
        {"the bytes after a wrong ending wait for the next ':'",
         {":GetAl#a\\r\\r" + std::string("GetAl#") + kEnd},
         {ignored(":GetAl#a\\r\\rGetAl#" + kEnd)}},
        {"a well-shaped text is passed on for the device to judge",
         {":Hello#" + kEnd},
         {command(":Hello#")}},
        {"an unfinished command gives nothing yet", {":GetAl#a\\r\\"}, {}},
    };
    for (const auto& tc : cases) {
        CommandStream stream;
        EXPECT_EQ(run(stream, tc.chunks), tc.expected) << tc.name;
    }
}

TEST(CommandStream, ResetForgetsAnUnfinishedCommand) {
    CommandStream stream;
    run(stream, {":Mode1#a\\"});
    EXPECT_TRUE(stream.partial());
    stream.reset();
    EXPECT_FALSE(stream.partial());
    // The rest of the old command alone is not a command.
    EXPECT_EQ(run(stream, {"r\\n"}), std::vector<Item>{ignored("r\\n")});
    EXPECT_EQ(run(stream, {":Mode1#" + kEnd}), std::vector<Item>{command(":Mode1#")});
}

} // namespace
