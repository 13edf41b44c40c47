// Writing to standard output and error, and telling a reader that went away
// from an output that failed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace adcctl {

enum class Written {
    Whole,
    ReaderGone, // a pipe with no reader left (EPIPE): not worth a message
    Failed,     // anything else, such as a full disk or /dev/full
};

// Writes text at once and flushes it, so that a log reader never sees half a line.
Written writeWhole(std::FILE* stream, std::string_view text);

// One error line on stderr: "adcctl: " and the message, with whatever the
// user typed in it made printable.
void reportError(const std::string& message);

// Writes text to stdout and returns the exit code for how it went: 0, 141
// when the reader went away, or 1 with a message when the write failed.
int printOrFail(std::string_view text);

} // namespace adcctl
