/*
 * Ends one status reading: a last settle of the reader at the deadline, then either the printed
 * line or the reason there was no reply. The refusal left by the settling step is what the reason
 * is taken from first. A failed print is handed back as a Failure, so the caller can close the
 * port before reporting it.
 */
#include "reading_end.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "out_of_range.hpp"
#include "output.hpp"
#include "status_text.hpp"

namespace adcctl {

bool settleAtDeadline(adc::ReplyReader& reader, adc::ReplyReader::Clock::time_point deadline,
                      std::string& refusal) {
    const auto due = reader.quietAt();
    // Judged by when the quiet ended, not by the present time: with a deadline at 2000 ms, quiet
    // due at 1990 still counts if the caller woke at 2005, while quiet due at 2010 does not.
    if (due && *due <= deadline) {
        if (reader.settle(*due) == adc::ReplyReader::Verdict::Read) {
            return true;
        }
        refusal = reader.why();
    } else if (due && refusal.empty()) {
        refusal = "bytes came, but the time was up before the line had been quiet after them "
                  "for " +
                  std::to_string(adc::wholeMilliseconds(reader.quiet()).count()) + " ms";
    }
    return false;
}

std::string whyNoAnswer(const std::string& refusal, bool receivedAny, bool neverQuiet) {
    if (!refusal.empty()) {
        return refusal;
    }
    if (receivedAny) {
        return "bytes came, but no status reply among them";
    }
    // Empty means that no bytes came at all.
    return neverQuiet ? "bytes kept coming, and the line never fell quiet for a query" : "";
}

std::optional<Failure> printReading(const Request& request, const adc::Reading& reading) {
    std::string line;
    if (!request.watchMs) {
        line =
            request.json ? statusJson(reading.status, reading.frame) : statusLine(reading.status);
    } else {
        // A night's log needs to say when each reading came.
        const auto now = std::chrono::system_clock::now();
        line = request.json ? statusJson(reading.status, reading.frame, utcTime(now))
                            : localTime(now) + " " + statusLine(reading.status);
    }
    switch (writeWhole(stdout, line + '\n')) {
    case Written::Whole:
        break;
    case Written::ReaderGone:
        return Failure{ExitCode::OutputClosed, {}};
    case Written::Failed:
        // writeWhole restores errno after its cleanup, so this still names the write's own error.
        return Failure{ExitCode::Failure,
                       std::string("cannot write the output: ") + std::strerror(errno)};
    }
    if (!request.json) {
        // Reported as read, as the panel shows it; people are told on the
        // side, scripts find the same in the JSON's out_of_range.
        if (const std::string note = adc::outOfRangeNote(reading.status); !note.empty()) {
            reportError("note: " + note);
        }
    }
    return std::nullopt;
}

} // namespace adcctl
