// An INDI client on libindi's BaseClient, as KStars is one, and the real
// indiserver it talks to: what the tests need to drive indi_adc as a user's
// client does and to see what such a client is shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <baseclient.h>
#include <indiapi.h> // INDI_VERSION_MAJOR: 1 in libindi 1.9.9, 2 in 2.0 to 2.2

#if INDI_VERSION_MAJOR >= 2
#define INDI_2_OR_LATER 1
#else
#define INDI_2_OR_LATER 0
#endif

namespace inditest {

using std::chrono::milliseconds;

inline constexpr const char* kDevice = "Talvenor ADC";
// Bounds for waits that should end long before; they only stop a broken test.
inline constexpr milliseconds kPatience{20000};

// One property as the client last saw it.
struct Seen {
    std::string state; // "Idle", "Ok", "Busy" or "Alert"
    std::string label;
    std::string group;                         // the tab a client shows it on
    std::map<std::string, std::string> values; // numbers as %g, switches On/Off
    std::map<std::string, std::string> labels;
    std::vector<std::string> order; // element names as defined
};

class RecordingClient : public INDI::BaseClient {
public:
    RecordingClient();

    // Waits until check holds on what has been seen; false when it never did.
    bool waitFor(const std::function<bool(const RecordingClient&)>& check,
                 milliseconds patience = kPatience);
    // Waits until a property element reads `expected`.
    bool waitForValue(const std::string& property, const std::string& element,
                      const std::string& expected);
    bool waitForState(const std::string& property, const std::string& state);

    // These read what was seen; call them inside waitFor's check, or once a
    // wait has settled what they read.
    std::optional<Seen> property(const std::string& name) const;
    std::string value(const std::string& property, const std::string& element) const;
    std::string state(const std::string& property) const;
    std::vector<std::string> messages() const;
    // Forgets the properties seen, before connecting to a new server.
    void forgetProperties();

    // A message as KStars' INDI panel lists it: the text after the 21
    // characters of its time stamp starts with [ERROR], [WARNING] or [INFO].
    // Anything else (libindi's own "Error: ..." replies) goes only to KStars'
    // debug log.
    static bool shownInKStars(const std::string& message);

    void setNumber(const std::string& property, const std::string& element, double value);
    void setSwitch(const std::string& property, const std::string& element);
    void setText(const std::string& property, const std::string& element, const std::string& text);

protected:
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property property) override;
    void newMessage(INDI::BaseDevice device, int messageId) override;
#if !INDI_2_OR_LATER
    // libindi 1.9 reports updates through these alone; 2.0 dropped them for
    // updateProperty.
    void newNumber(INumberVectorProperty* property) override;
    void newSwitch(ISwitchVectorProperty* property) override;
    void newText(ITextVectorProperty* property) override;
#endif

private:
    void record(INDI::Property property);
    void store(const std::string& name, Seen seen);

    // Recursive: waitFor's check reads through the same accessors.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, Seen> properties_;
    std::vector<std::string> messages_;
};

// indiserver running indi_adc on a free loopback port, with its own HOME so
// the driver's saved configuration is the test's alone.
class IndiServer {
public:
    explicit IndiServer(const std::string& home);
    ~IndiServer();
    IndiServer(const IndiServer&) = delete;
    IndiServer& operator=(const IndiServer&) = delete;

    bool started() const { return pid_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The driver process indiserver runs, or -1.
    pid_t driverPid() const;
    // Ends indiserver with SIGTERM and waits for it.
    void stop();
    std::string log() const;

private:
    std::string home_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Whether a terminal's exclusive flag (TIOCEXCL) is set; nullopt when the
// path cannot be opened. Read rather than tried with an open, as root opens
// an exclusive terminal anyway; tried as nobody only where the flag cannot be
// read (an emulator), and nullopt where neither works.
std::optional<bool> exclusiveFlag(const std::string& path);

// Opens path as an unprivileged user (nobody) would, as a second program or
// the driver run by a normal user does: 0 when it opens, else the errno, such
// as EBUSY for a terminal left exclusive. nullopt when this test is not root
// and so cannot be someone else.
std::optional<int> openErrorAsNobody(const std::string& path);

// Writes raw INDI XML to the server on a connection of its own, and waits for
// the server to have read it, for requests BaseClient will not send (an
// element the property does not have).
bool sendRaw(int port, const std::string& xml);

// Writes raw INDI XML on a connection of its own and returns all the server
// sent back until `until` came (or the patience ran out), to count what a
// client is sent.
std::string exchangeRaw(int port, const std::string& xml, const std::string& until);

// Whether a process exists and has not ended.
bool running(pid_t pid);

} // namespace inditest
