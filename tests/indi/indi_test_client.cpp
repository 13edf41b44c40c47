#include "indi_test_client.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <basedevice.h>

extern char** environ;

namespace inditest {

namespace {

using Clock = std::chrono::steady_clock;

int connectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

RecordingClient::RecordingClient() {
    watchDevice(kDevice);
}

void RecordingClient::record(INDI::Property property) {
    Seen seen;
    seen.state = property.getStateAsString();
    seen.label = property.getLabel() != nullptr ? property.getLabel() : "";
    auto add = [&seen](const char* name, const char* label, std::string value) {
        seen.values[name] = std::move(value);
        seen.labels[name] = label != nullptr ? label : "";
        seen.order.emplace_back(name);
    };
    switch (property.getType()) {
    case INDI_NUMBER:
        for (const auto& element : *property.getNumber()) {
            add(element.getName(), element.getLabel(), number(element.getValue()));
        }
        break;
    case INDI_SWITCH:
        for (const auto& element : *property.getSwitch()) {
            add(element.getName(), element.getLabel(), element.getStateAsString());
        }
        break;
    case INDI_TEXT:
        for (const auto& element : *property.getText()) {
            add(element.getName(), element.getLabel(),
                element.getText() != nullptr ? element.getText() : "");
        }
        break;
    default:
        break;
    }
    store(property.getName(), std::move(seen));
}

void RecordingClient::store(const std::string& name, Seen seen) {
    std::lock_guard lock(mutex_);
    properties_[name] = std::move(seen);
    changed_.notify_all();
}

namespace {

template <typename Vector, typename Element, typename Value>
Seen seenOf(const Vector& vector, const Element* elements, int count, Value value) {
    Seen seen;
    seen.state = pstateStr(vector.s);
    seen.label = vector.label;
    for (int i = 0; i < count; ++i) {
        seen.values[elements[i].name] = value(elements[i]);
        seen.labels[elements[i].name] = elements[i].label;
        seen.order.emplace_back(elements[i].name);
    }
    return seen;
}

} // namespace

void RecordingClient::newNumber(INumberVectorProperty* p) {
    store(p->name, seenOf(*p, p->np, p->nnp, [](const INumber& e) { return number(e.value); }));
}

void RecordingClient::newSwitch(ISwitchVectorProperty* p) {
    store(p->name, seenOf(*p, p->sp, p->nsp, [](const ISwitch& e) {
              return std::string(e.s == ISS_ON ? "On" : "Off");
          }));
}

void RecordingClient::newText(ITextVectorProperty* p) {
    store(p->name, seenOf(*p, p->tp, p->ntp, [](const IText& e) {
              return std::string(e.text != nullptr ? e.text : "");
          }));
}

void RecordingClient::newProperty(INDI::Property property) {
    record(property);
}

void RecordingClient::updateProperty(INDI::Property property) {
    record(property);
}

void RecordingClient::removeProperty(INDI::Property property) {
    std::lock_guard lock(mutex_);
    properties_.erase(property.getName());
    changed_.notify_all();
}

void RecordingClient::newMessage(INDI::BaseDevice device, int messageId) {
    std::string text = device.messageQueue(static_cast<std::size_t>(messageId));
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(text));
    changed_.notify_all();
}

bool RecordingClient::waitFor(const std::function<bool(const RecordingClient&)>& check,
                              milliseconds patience) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return check(*this); });
}

bool RecordingClient::waitForValue(const std::string& property, const std::string& element,
                                   const std::string& expected) {
    return waitFor(
        [&](const RecordingClient& c) { return c.value(property, element) == expected; });
}

bool RecordingClient::waitForState(const std::string& property, const std::string& state) {
    return waitFor([&](const RecordingClient& c) { return c.state(property) == state; });
}

std::optional<Seen> RecordingClient::property(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = properties_.find(name);
    if (found == properties_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string RecordingClient::value(const std::string& property, const std::string& element) const {
    std::lock_guard lock(mutex_);
    auto found = properties_.find(property);
    if (found == properties_.end()) {
        return "(no property)";
    }
    auto value = found->second.values.find(element);
    return value == found->second.values.end() ? "(no element)" : value->second;
}

std::string RecordingClient::state(const std::string& property) const {
    std::lock_guard lock(mutex_);
    auto found = properties_.find(property);
    return found == properties_.end() ? "(no property)" : found->second.state;
}

std::vector<std::string> RecordingClient::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool RecordingClient::shownInKStars(const std::string& message) {
    return message.size() > 23 &&
           (message.compare(21, 2, "[E") == 0 || message.compare(21, 2, "[W") == 0 ||
            message.compare(21, 2, "[I") == 0);
}

// Requests are built here, from what was seen, rather than through
// BaseClient's own copies of the properties, which its thread updates.
void RecordingClient::setNumber(const std::string& property, const std::string& element,
                                double value) {
    const auto seen = this->property(property);
    std::vector<INumber> numbers(seen ? seen->order.size() : 1);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string name = seen ? seen->order[i] : element;
        std::snprintf(numbers[i].name, sizeof numbers[i].name, "%s", name.c_str());
        std::snprintf(numbers[i].format, sizeof numbers[i].format, "%%g");
        numbers[i].value = name == element ? value : std::stod(seen->values.at(name));
    }
    INumberVectorProperty vector{};
    std::snprintf(vector.device, sizeof vector.device, "%s", kDevice);
    std::snprintf(vector.name, sizeof vector.name, "%s", property.c_str());
    vector.np = numbers.data();
    vector.nnp = static_cast<int>(numbers.size());
    for (auto& one : numbers) {
        one.nvp = &vector;
    }
    sendNewNumber(INDI::Property(&vector));
}

void RecordingClient::setSwitch(const std::string& property, const std::string& element) {
    // The element turns On and the rest Off, as KStars sends a click.
    // BaseClient's own sendNewSwitch(device, property, element) leaves the
    // others as they were, so two switches of a one-of-many would be On.
    const auto seen = this->property(property);
    const std::vector<std::string> names = seen ? seen->order : std::vector<std::string>{element};
    std::vector<ISwitch> switches(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::snprintf(switches[i].name, sizeof switches[i].name, "%s", names[i].c_str());
        switches[i].s = names[i] == element ? ISS_ON : ISS_OFF;
    }
    ISwitchVectorProperty vector{};
    std::snprintf(vector.device, sizeof vector.device, "%s", kDevice);
    std::snprintf(vector.name, sizeof vector.name, "%s", property.c_str());
    vector.sp = switches.data();
    vector.nsp = static_cast<int>(switches.size());
    for (auto& one : switches) {
        one.svp = &vector;
    }
    sendNewSwitch(INDI::Property(&vector));
}

void RecordingClient::setText(const std::string& property, const std::string& element,
                              const std::string& text) {
    const auto seen = this->property(property);
    const std::vector<std::string> names = seen ? seen->order : std::vector<std::string>{element};
    std::vector<std::string> values;
    for (const auto& name : names) {
        values.push_back(name == element ? text : seen->values.at(name));
    }
    std::vector<IText> texts(names.size());
    ITextVectorProperty vector{};
    std::snprintf(vector.device, sizeof vector.device, "%s", kDevice);
    std::snprintf(vector.name, sizeof vector.name, "%s", property.c_str());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::snprintf(texts[i].name, sizeof texts[i].name, "%s", names[i].c_str());
        texts[i].text = values[i].data();
        texts[i].tvp = &vector;
    }
    vector.tp = texts.data();
    vector.ntp = static_cast<int>(texts.size());
    sendNewText(INDI::Property(&vector));
}

IndiServer::IndiServer(const std::string& home) : home_(home) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> ports(20000, 59999);
    const std::string logPath = home_ + "/server.log";
    // A free port can be taken between the check and indiserver's bind, so
    // a server that does not come up is tried again on another.
    for (int attempt = 0; attempt < 10 && pid_ < 0; ++attempt) {
        const int port = ports(random);
        if (const int probe = connectLoopback(port); probe >= 0) {
            close(probe);
            continue;
        }
        // Every indiserver also listens on a local socket, of one name for all
        // unless told: a second server at the same time would fail on it.
        std::vector<std::string> args{
            INDISERVER_PATH,      "-v",         "-r", "0", "-u", home_ + "/indiserver", "-p",
            std::to_string(port), INDI_ADC_PATH};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env{"HOME=" + home_};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "HOME=", 5) != 0) {
                env.emplace_back(*e);
            }
        }
        std::vector<char*> envp;
        for (auto& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int rc =
            posix_spawn(&pid, INDISERVER_PATH, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return;
        }
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline && running(pid)) {
            if (const int fd = connectLoopback(port); fd >= 0) {
                close(fd);
                pid_ = pid;
                port_ = port;
                break;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        if (pid_ < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

IndiServer::~IndiServer() {
    const pid_t driver = driverPid();
    stop();
    // Without indiserver the driver reads end of file and exits; it is not
    // left behind if it does not.
    for (int i = 0; i < 100 && running(driver); ++i) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    if (running(driver)) {
        kill(driver, SIGKILL);
    }
}

void IndiServer::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

pid_t IndiServer::driverPid() const {
    if (pid_ <= 0) {
        return -1;
    }
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (pid <= 0 || !std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = -1;
        if (rest >> state >> parent && parent == pid_ && state != 'Z') {
            found = pid;
            break;
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

std::string IndiServer::log() const {
    std::ifstream in(home_ + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<bool> exclusiveFlag(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    int flag = 0;
    const int rc = ioctl(fd, TIOCGEXCL, &flag);
    close(fd);
    if (rc != 0) {
        return std::nullopt;
    }
    return flag != 0;
}

bool sendRaw(int port, const std::string& xml) {
    const int fd = connectLoopback(port);
    if (fd < 0) {
        return false;
    }
    bool sent = send(fd, xml.data(), xml.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(xml.size());
    // indiserver closes its side once it has read our end of file, after
    // what came before it.
    shutdown(fd, SHUT_WR);
    char sink[4096];
    pollfd p{fd, POLLIN, 0};
    while (sent && poll(&p, 1, static_cast<int>(kPatience.count())) > 0 &&
           read(fd, sink, sizeof sink) > 0) {
    }
    close(fd);
    return sent;
}

bool running(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    return rest >> state && state != 'Z';
}

} // namespace inditest
