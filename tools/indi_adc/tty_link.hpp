// The line to the ADC, driven through libindi's tty helpers: a serial port, or
// a TCP socket to a serial-over-TCP server.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "adc_line.hpp"
#include "frame.hpp"
#include "status_reader.hpp"

namespace adc::indi {

class TtyLink : public ByteSource, public AdcLine {
public:
    // The descriptor belongs to the connection plugin; the link only uses it.
    void attach(int fd);
    void detach() override;
    bool attached() const override { return fd_ >= 0; }

    // Writes one framed command. Returns the failure text, or nothing on success.
    std::optional<std::string> send(std::string_view text) override;

    // Sends the status query and waits up to timeout for the answer; asks
    // again within that time when a reply was spoilt and the line fell quiet.
    StatusReading query(std::chrono::milliseconds timeout) override;

    Chunk read(std::span<std::uint8_t> buffer) override;
    Chunk readWithin(std::span<std::uint8_t> buffer, std::chrono::microseconds wait) override;

    // What carries the bytes, as found when the descriptor was attached.
    const LinkFacts& linkFacts() const { return reader_.link(); }

private:
    void discardInput();
    // Drops what comes until the line has been quiet for its quiet after the
    // last byte and after our last command; false when the deadline came first.
    bool awaitQuietLine();
    Chunk readUntil(std::span<std::uint8_t> buffer, std::chrono::steady_clock::time_point until,
                    Chunk::Kind onSilence);

    // A connection's first bytes, kept to quote a server that hangs up with
    // words of its own ("Device open failure: ...", "Port already in use").
    void noteFirst(const std::uint8_t* data, std::size_t size);
    // A lost line's reason: the server's own words when it said any.
    std::string explained(std::string error) const;

    int fd_ = -1;
    bool socket_ = false;
    std::string first_;
    std::chrono::steady_clock::time_point deadline_{};
    std::optional<std::chrono::steady_clock::time_point> lastByte_;
    std::optional<std::chrono::steady_clock::time_point> lastWrite_;
    ReplyReader reader_;
};

} // namespace adc::indi
