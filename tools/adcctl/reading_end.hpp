// How one status reading ends, the same in both of adcctl's programs (the
// Qt session and the quick read): the last chance a reply has at the
// deadline, why nothing was read, and the reading printed.
#pragma once

#include <optional>
#include <string>

#include "exit_codes.hpp"
#include "reply_reader.hpp"
#include "request.hpp"

namespace adcctl {

// At the deadline: a reply whose quiet ended in time is taken (true); one
// whose quiet would end after it came too late to be heard as an answer, and
// `refusal` says why, unless it already says something.
bool settleAtDeadline(adc::ReplyReader& reader, adc::ReplyReader::Clock::time_point deadline,
                      std::string& refusal);

// What the no-answer message says of the bytes: the reader's last refusal,
// or that bytes came, or that they never stopped long enough for a query.
std::string whyNoAnswer(const std::string& refusal, bool receivedAny, bool neverQuiet);

// Prints the reading as the request asks (a watch's with its time), and a
// note on values out of range to people; the failure when the output could
// not take it.
std::optional<Failure> printReading(const Request& request, const adc::Reading& reading);

} // namespace adcctl
