#include "full_program.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace adcctl {

std::string runFullProgram(char** argv) {
    // Found beside this program's own file, never through PATH or argv[0]:
    // in the build tree next to it, once installed in its libexec folder.
    std::array<char, PATH_MAX> self{};
    const ssize_t size = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (size <= 0) {
        return std::string("cannot find this program's own file: ") + std::strerror(errno);
    }
    std::string folder(self.data(), static_cast<std::size_t>(size));
    folder.erase(folder.find_last_of('/') + 1);
    int error = 0;
    for (const char* relative : {"adcctl-full", ADCCTL_FULL_FROM_BIN}) {
        const std::string candidate = folder + relative;
        // Under its own name, as ps and the lock file will show it.
        argv[0] = const_cast<char*>(candidate.c_str());
        ::execv(candidate.c_str(), argv);
        error = errno;
        if (error != ENOENT) {
            return "cannot start " + candidate + ": " + std::strerror(error);
        }
    }
    return std::string("cannot find adcctl-full beside ") + self.data() + ": " +
           std::strerror(error);
}

} // namespace adcctl
