#include "holder_look.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace adc::serial {

namespace {

// Linux's pseudo-terminal multiplexer, whose descriptors are master sides.
constexpr unsigned kPtyMultiplexerMajor = 5;
constexpr unsigned kPtyMultiplexerMinor = 2;
constexpr unsigned kPtySlaveFirstMajor = 136; // UNIX98_PTY_SLAVE_MAJOR
constexpr long kProcMagic = 0x9fa0;           // PROC_SUPER_MAGIC
constexpr std::size_t kMaxListing = 1 << 20;  // a children list
constexpr std::size_t kAncestorsAtMost = 256;

std::optional<long> number(std::string_view text) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A whole file under /proc, up to `cap` bytes, read without blocking. A
// read that leaves room for another record was the last one: procfs hands
// out as much as fits.
std::string readAll(const std::string& path, std::size_t cap) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    std::string text;
    if (fd.get() < 0) {
        return text;
    }
    char chunk[8192];
    while (text.size() < cap) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) + 512 < sizeof chunk) {
            break;
        }
    }
    return text;
}

std::vector<long> numbersIn(std::string_view text) {
    std::vector<long> values;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() && std::isspace(static_cast<unsigned char>(text[end])) == 0) {
            ++end;
        }
        if (const auto value = number(text.substr(at, end - at)); value && *value > 0) {
            values.push_back(*value);
        }
        at = end;
    }
    return values;
}

// Directory entries read a few at a time: a table of 20,000 descriptors is
// never listed further than the budget reaches.
class Listing {
public:
    explicit Listing(int dirFd) : fd_(dirFd) {}

    // The next entry's name, or nullptr at the end.
    const char* next() {
        while (at_ >= size_) {
            if (ended_) {
                return nullptr;
            }
            const long got = ::syscall(SYS_getdents64, fd_, buffer_, sizeof buffer_);
            if (got <= 0) {
                return nullptr;
            }
            size_ = static_cast<std::size_t>(got);
            at_ = 0;
            // procfs fills the buffer while the next entry fits: room left
            // for one more means there was none.
            ended_ = size_ + kLongestEntry <= sizeof buffer_;
        }
        // linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
        const char* entry = buffer_ + at_;
        unsigned short reclen = 0;
        __builtin_memcpy(&reclen, entry + 16, sizeof reclen);
        at_ += reclen;
        return entry + 19;
    }

private:
    static constexpr std::size_t kLongestEntry = 64; // a number's entry takes at most 40
    int fd_;
    alignas(8) char buffer_[2048];
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    bool ended_ = false;
};

class Walk {
public:
    Walk(dev_t device, long self, const LookBudget& budget, const std::string& procRoot)
        : device_(device), self_(self), processesLeft_(budget.processes),
          entriesLeft_(budget.entries), root_(procRoot) {
        struct statfs fs {};
        // Only procfs (Linux 6.2 and later) tells a table's size up front.
        countsKnown_ = ::statfs(procRoot.c_str(), &fs) == 0 && fs.f_type == kProcMagic;
    }

    std::optional<long> parentOf(long pid) const {
        const std::string stat = readAll(dir(pid) + "/stat", 4096);
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        // ") state ppid ..."
        const auto fields = std::string_view(stat).substr(close + 1);
        std::size_t at = fields.find_first_not_of(' ');
        at = at == std::string_view::npos ? at : fields.find(' ', at);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        const auto from = fields.find_first_not_of(' ', at);
        const auto to = fields.find(' ', from);
        if (from == std::string_view::npos) {
            return std::nullopt;
        }
        return number(fields.substr(from, to == std::string_view::npos ? to : to - from));
    }

    std::vector<long> childrenOf(long pid) {
        const std::string task = dir(pid) + "/task";
        struct stat st {};
        if (::stat(task.c_str(), &st) != 0) {
            return {};
        }
        // A task folder links its parent, itself and one folder per thread;
        // most processes have one thread, whose children file is read at once.
        if (st.st_nlink <= 3) {
            return numbersIn(readAll(task + "/" + std::to_string(pid) + "/children", kMaxListing));
        }
        std::vector<long> children;
        const Fd tasks(::open(task.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (tasks.get() < 0) {
            return children;
        }
        // A service with a hundred threads costs the look one entry each.
        Listing listing(tasks.get());
        while (const char* name = listing.next()) {
            if (!number(name)) {
                continue;
            }
            if (!spendEntry()) {
                break;
            }
            const auto some = numbersIn(readAll(task + "/" + name + "/children", kMaxListing));
            children.insert(children.end(), some.begin(), some.end());
        }
        return children;
    }

    // Looks at one process; false once the budget is spent or a holder is found.
    bool visit(long pid) {
        if (pid == self_) {
            return true;
        }
        if (processesLeft_ <= 0) {
            look_.finished = false;
            return false;
        }
        --processesLeft_;
        ++look_.processes;
        if (holds(pid)) {
            look_.holder = PortUser{pid, commOf(pid)};
            return false;
        }
        return true;
    }

    HolderLook result() const { return look_; }

private:
    // One entry of the budget; false, and the look unfinished, when none is left.
    bool spendEntry() {
        if (entriesLeft_ <= 0) {
            look_.finished = false;
            return false;
        }
        --entriesLeft_;
        ++look_.entries;
        return true;
    }

    std::string dir(long pid) const { return root_ + "/" + std::to_string(pid); }

    std::string commOf(long pid) const {
        std::string name = readAll(dir(pid) + "/comm", 64);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) {
            name.pop_back();
        }
        return name;
    }

    long ptyIndex() const {
        return static_cast<long>((major(device_) - kPtySlaveFirstMajor) * 256 + minor(device_));
    }

    bool holdsMasterOf(long pid, const char* fd) const {
        const std::string info = readAll(dir(pid) + "/fdinfo/" + fd, 4096);
        const auto at = info.find("tty-index:");
        if (at == std::string::npos) {
            return false;
        }
        std::size_t from = info.find_first_not_of(" \t", at + 10);
        std::size_t to = from;
        while (to < info.size() && std::isdigit(static_cast<unsigned char>(info[to])) != 0) {
            ++to;
        }
        return from != std::string::npos &&
               number(std::string_view(info).substr(from, to - from)) == ptyIndex();
    }

    // Whether the process holds the device and is not its far end. Links are
    // read before anything is followed, so a descriptor on a stalled network
    // file system cannot hold the look up.
    bool holds(long pid) {
        const std::string fdDir = dir(pid) + "/fd";
        const Fd fds(::open(fdDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fds.get() < 0) {
            return false; // gone, a kernel thread's, or another user's
        }
        struct stat table {};
        if (countsKnown_ && ::fstat(fds.get(), &table) == 0 && table.st_size > entriesLeft_) {
            look_.finished = false; // passed over: larger than what is left
            return false;
        }
        const bool pty = isPtySlave(device_);
        bool device = false;
        bool master = false;
        Listing listing(fds.get());
        while (const char* name = listing.next()) {
            if (!number(name)) {
                continue;
            }
            if (!spendEntry()) {
                break;
            }
            char target[16] = {};
            const ssize_t size = ::readlinkat(fds.get(), name, target, sizeof target - 1);
            if (size < 0 && errno == EACCES) {
                return false; // listed, but not ours to read: another namespace's
            }
            // Most programs hold /dev/null, which is no terminal.
            const std::string_view link(target, size > 0 ? static_cast<std::size_t>(size) : 0);
            if (!link.starts_with("/dev/") || link == "/dev/null") {
                continue;
            }
            struct stat st {};
            if (::fstatat(fds.get(), name, &st, 0) != 0 || !S_ISCHR(st.st_mode)) {
                continue;
            }
            if (st.st_rdev == device_) {
                device = true;
            } else if (pty && major(st.st_rdev) == kPtyMultiplexerMajor &&
                       minor(st.st_rdev) == kPtyMultiplexerMinor) {
                master = master || holdsMasterOf(pid, name);
            }
        }
        return device && !master;
    }

    dev_t device_;
    long self_;
    int processesLeft_;
    int entriesLeft_;
    std::string root_;
    bool countsKnown_ = false;
    HolderLook look_;
};

} // namespace

HolderLook lookForHolder(dev_t device, long self, const LookBudget& budget,
                         const std::string& procRoot) {
    Walk walk(device, self, budget, procRoot);
    std::unordered_set<long> seen{self};
    // This process, then each ancestor in turn up to the first process: the
    // ancestor itself and its descendants breadth first, less the branch the
    // walk came up from, which was looked through already.
    long root = self;
    for (std::size_t level = 0; level < kAncestorsAtMost; ++level) {
        if (level > 0) {
            const auto parent = walk.parentOf(root);
            if (!parent || *parent <= 0 || !seen.insert(*parent).second) {
                break;
            }
            root = *parent;
            if (!walk.visit(root)) {
                break;
            }
        }
        std::deque<long> queue{root};
        while (!queue.empty()) {
            const long parent = queue.front();
            queue.pop_front();
            for (const long child : walk.childrenOf(parent)) {
                if (!seen.insert(child).second) {
                    continue;
                }
                if (!walk.visit(child)) {
                    return walk.result();
                }
                queue.push_back(child);
            }
        }
    }
    return walk.result();
}

} // namespace adc::serial
