#include "output.hpp"

#include <cerrno>
#include <cstring>
#include <stdio_ext.h>

#include "exit_codes.hpp"
#include "printable.hpp"

namespace adcctl {

Written writeWhole(std::FILE* stream, std::string_view text) {
    errno = 0;
    const bool ok =
        std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
    if (ok) {
        return Written::Whole;
    }
    const int error = errno;
    // What could not be written is dropped, so that a later write does not
    // send the stale rest and the exit does not try again.
    __fpurge(stream);
    std::clearerr(stream);
    errno = error;
    return error == EPIPE ? Written::ReaderGone : Written::Failed;
}

void reportError(const std::string& message) {
    writeWhole(stderr, "adcctl: " + adc::printable(message) + '\n');
}

int printOrFail(std::string_view text) {
    switch (writeWhole(stdout, text)) {
    case Written::Whole:
        return static_cast<int>(ExitCode::Ok);
    case Written::ReaderGone:
        return static_cast<int>(ExitCode::OutputClosed);
    case Written::Failed:
        break;
    }
    const int error = errno;
    reportError(std::string("cannot write the output: ") + std::strerror(error));
    return static_cast<int>(ExitCode::Failure);
}

} // namespace adcctl
