#include "program_paths.hpp"

#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "Umain.hpp"
#include "commands.hpp"
#include "device_owner.hpp"
#include "fake_link.hpp"
#include "frame.hpp"
#include "status_reader.hpp"
#include "timed_source.hpp"

// The panel's link, handing over each chunk with the moments its first and
// last bytes arrived, and saying what it is.
class TimedLink : public FakeLink {
public:
    adc::LinkFacts facts;
    // Has to be set before each delivery, because the receiver may ask for the times while it is
    // still handling the chunk.
    adc::serial::ChunkTimes times;

    adc::LinkFacts linkFacts() const override { return facts; }
    adc::serial::ChunkTimes lastChunkTimes() const override { return times; }
    // The line's own clock: the query goes out at its time zero.
    std::chrono::steady_clock::time_point now() const override {
        return adc::test::instant(std::chrono::microseconds{0});
    }

    // The line as a link hands it over: its chunks, each with its times.
    void play(const adc::test::Timeline& line) {
        const auto silence =
            std::chrono::ceil<std::chrono::milliseconds>(adc::quietAfterReply(facts));
        for (const adc::test::Arrival& chunk : adc::test::chunkedByQuiet(line, silence)) {
            times = {adc::test::instant(std::min(chunk.from, chunk.at)),
                     adc::test::instant(chunk.at), chunk.cutBySize};
            deliver(QByteArray(reinterpret_cast<const char*>(chunk.bytes.data()),
                               static_cast<qsizetype>(chunk.bytes.size())));
        }
    }
};

namespace difftest {

namespace {

using namespace std::chrono;
using adc::test::instant;

// A text the window never shows for a reading: still there, nothing was shown.
const QString kUntouched = QStringLiteral("(untouched)");

// The expected readings are compared with the labels as text, so they must be formatted with the
// separator of the current locale.
std::string decimalSeparator() {
    return QLocale().decimalPoint().toStdString();
}

} // namespace

// Skips the start mark and copies the data bytes after it, so `frame` must hold at least one byte
// more than FrameData. For 3A 09 C4 ... 2A the first data byte is 09. `mode1` stays empty when the
// update carries no mode.
Shown shownFor(const Bytes& frame) {
    adc::FrameData data{};
    std::copy_n(frame.begin() + 1, data.size(), data.begin());
    const auto update = adc::displayFor(adc::decodeStatus(data), true, decimalSeparator());
    std::optional<bool> mode1;
    if (update->mode) {
        mode1 = *update->mode == adc::ModeChoice::Mode1;
    }
    return {update->temperature, update->altitude, update->compensationPosition,
            update->tiltPosition, mode1};
}

// The arguments are not interchangeable: an empty `mode1` in `expected` accepts either button,
// while one in `window` gets no such leave.
bool shows(const Shown& window, const Shown& expected) {
    return window.temperature == expected.temperature && window.altitude == expected.altitude &&
           window.compensation == expected.compensation && window.tilt == expected.tilt &&
           (!expected.mode1 || window.mode1 == expected.mode1);
}

PanelPath::PanelPath() : link_(new TimedLink) {
    PanelServices services;
    services.link = link_;
    services.listPorts = [] { return QList<adc::PortEntry>{{QStringLiteral("ttyUSB0"), {}}}; };
    // Messages and links are swallowed, so no dialog can stop a run that has nobody to answer it.
    services.showMessage = [](const QString&) {};
    services.openUrl = [](const QUrl&) {};
    form_ = std::make_unique<TForm1>(std::move(services));
}

// Defined here, where TForm1 is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
PanelPath::~PanelPath() = default;

std::optional<Shown> PanelPath::run(const Timeline& line, const adc::LinkFacts& link) {
    TForm1& f = *form_;
    if (f.openFlag != 0) {
        f.connButtonClick();
    }
    link_->facts = link;
    f.connButtonClick(); // the window takes the link's quiet as it opens
    f.wdLabel->setText(kUntouched);
    f.getFlashClick();
    link_->play(line);
    if (f.wdLabel->text() == kUntouched) {
        return std::nullopt;
    }
    return Shown{f.wdLabel->text().toStdString(), f.yjLabel->text().toStdString(), f.scBar->value(),
                 f.qjBar->value(), f.mode1->isChecked()};
}

std::optional<adc::Status> alpacaReads(const Timeline& line, const adc::LinkFacts& link) {
    auto owned = std::make_unique<TimedLink>();
    TimedLink* timed = owned.get();
    timed->facts = link;
    alpaca::DeviceOwner owner(QStringLiteral("/dev/ttyUSB0"), std::move(owned));
    std::optional<adc::Status> read;
    bool answered = false;
    // A client connecting opens the port and has the ADC answer once.
    owner.connectClient(1, [&](const alpaca::DeviceResult& result) {
        if (!answered && result.errorNumber == 0) {
            read = result.status;
        }
        answered = true;
    });
    timed->play(line);
    return read;
}

std::optional<Bytes> indiReads(const Timeline& line, const adc::LinkFacts& link) {
    // A deadline well after the line: what ends the reading is the line.
    const microseconds end = line.empty() ? microseconds{0} : line.back().at;
    adc::test::TimedSource source(line, end + seconds(5));
    adc::ReplyReader reader(link);
    reader.begin();
    const adc::indi::StatusReading reading = adc::indi::readStatus(source, reader);
    if (!reading.status) {
        return std::nullopt;
    }
    // The status itself holds no raw bytes to compare, so the frame is copied from the reader,
    // before the reader goes out of scope.
    const auto& frame = reader.reading()->frame;
    return Bytes(frame.begin(), frame.end());
}

// ---- adcctl over a pseudo-terminal ----

namespace {

const Bytes kQuery = [] {
    const auto bytes = adc::frameCommand(adc::kGetStatus);
    return Bytes(bytes.begin(), bytes.end());
}();

// Only bounds a broken harness.
constexpr milliseconds kPatience{10000};

// How far from the quiet a pause must stay for the pty's and the
// scheduler's jitter not to change what it is. The quiet of a plain pty is
// 3.1 ms; pauses inside a burst are none, and between bursts tens of ms.
constexpr microseconds kMargin{2000};

// Looks for `needle` at or after `from`. The size test comes first and keeps the start iterator
// inside `hay`: with 12 bytes heard, a 12-byte needle and `from` at 12, it answers false without
// searching.
bool contains(const Bytes& hay, const Bytes& needle, std::size_t from = 0) {
    return hay.size() >= needle.size() + from &&
           std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(), needle.begin(),
                       needle.end()) != hay.end();
}

// Finds the key by plain text search, so it depends on the output having no space after the colon.
// The key is 9 characters long: found at 10, with the closing quote at 39, it leaves 20 hex digits
// from 19 on, which make 10 bytes. No key means no frame.
std::optional<Bytes> frameFromJson(const std::string& out) {
    const std::string key = "\"frame\":\"";
    const auto at = out.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const auto end = out.find('"', at + key.size());
    const QByteArray hex =
        QByteArray::fromStdString(out.substr(at + key.size(), end - at - key.size()));
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

} // namespace

CtlOverPty::CtlOverPty() = default;

CtlOverPty::~CtlOverPty() = default;

CtlOverPty::Run CtlOverPty::run(const Timeline& line) {
    Run result;
    if (!pty_.isOpen()) {
        result.trouble = "no pseudo-terminal";
        return result;
    }
    // Appends whatever is waiting and stops at the first read that gives nothing or fails, so it
    // relies on a master descriptor that does not block when empty.
    const auto drain = [this](Bytes& into) {
        std::uint8_t buf[512];
        ssize_t n;
        while ((n = ::read(pty_.master(), buf, sizeof buf)) > 0) {
            into.insert(into.end(), buf, buf + n);
        }
    };
    Bytes heard;
    // A query left over from an earlier run would pass for this program's own and start the line
    // too early.
    drain(heard);
    heard.clear();

    const microseconds end = line.empty() ? microseconds{0} : line.back().at;
    // The program's own timeout must outlast the line: a last arrival at 120.5 ms gives 120 + 2000
    // = 2120 ms.
    const auto timeoutMs = duration_cast<milliseconds>(end).count() + 2000;
    QProcess ctl;
    ctl.start(QStringLiteral(ADCCTL_BINARY),
              {QStringLiteral("-p"), QString::fromStdString(pty_.path()), QStringLiteral("status"),
               QStringLiteral("--json"), QStringLiteral("--timeout"), QString::number(timeoutMs)});
    if (!ctl.waitForStarted(static_cast<int>(kPatience.count()))) {
        result.trouble = "adcctl did not start";
        return result;
    }
    // The line starts when the query has come: the program dropped what
    // came before it.
    const auto patience = steady_clock::now() + kPatience;
    while (!contains(heard, kQuery) && steady_clock::now() < patience &&
           ctl.state() != QProcess::NotRunning) {
        pollfd p{pty_.master(), POLLIN, 0};
        ::poll(&p, 1, 5);
        drain(heard);
    }
    if (!contains(heard, kQuery)) {
        ctl.kill();
        ctl.waitForFinished();
        result.trouble = "no query came";
        return result;
    }
    // Everything heard so far counts as the first query, so a match beyond this point can only be
    // a second one.
    const std::size_t firstQueryEnd = heard.size();
    const auto t0 = steady_clock::now();
    const adc::LinkFacts facts = link();
    const microseconds quiet = adc::quietAfterReply(facts);
    microseconds previousPlanned{0}, previousActual{0};
    bool first = true;
    bool askedAgain = false;
    for (const adc::test::Arrival& a : line) {
        // Sleeps to moments counted from `t0` and not for the length of each pause, so one late
        // write does not push back all those after it.
        std::this_thread::sleep_until(t0 + a.at);
        drain(heard);
        if (contains(heard, kQuery, firstQueryEnd)) {
            askedAgain = true; // the line's answer to the first query is over
            break;
        }
        const ssize_t n = ::write(pty_.master(), a.bytes.data(), a.bytes.size());
        const auto actual = duration_cast<microseconds>(steady_clock::now() - t0);
        if (n != static_cast<ssize_t>(a.bytes.size())) {
            result.trouble = "the pty took part of a write";
        }
        if (!first) {
            const microseconds planned = a.at - previousPlanned;
            const microseconds took = actual - previousActual;
            // With a quiet of 3100 us and a margin of 2000, a planned pause of 0 is spoilt once it
            // took more than 1100 us. A planned 40000 is spoilt below 5100, where it could pass
            // for a pause inside a burst, or above 48000. One spoilt pause marks the whole run.
            if (planned < quiet ? took > quiet - kMargin
                                : took < quiet + kMargin || took > planned + 4 * kMargin) {
                result.timingKept = false;
            }
        }
        first = false;
        previousPlanned = a.at;
        previousActual = actual;
    }
    // Its verdict comes a quiet after the line, or it asks again a listen later.
    const auto giveUp = steady_clock::now() + kPatience;
    // Ends at a second query, at the program's exit or when patience runs out. The short wait also
    // lets QProcess notice the exit.
    while (!askedAgain && ctl.state() != QProcess::NotRunning && steady_clock::now() < giveUp) {
        ctl.waitForFinished(2);
        drain(heard);
        askedAgain = contains(heard, kQuery, firstQueryEnd);
    }
    // Still running means it asked again or outlasted the patience. It is stopped before its
    // output is read, so that the output is complete and the terminal is free for the next run.
    if (ctl.state() != QProcess::NotRunning) {
        ctl.terminate();
        if (!ctl.waitForFinished(static_cast<int>(kPatience.count()))) {
            ctl.kill();
            ctl.waitForFinished();
        }
    }
    const std::string out = ctl.readAllStandardOutput().toStdString();
    result.said = "exit " + std::to_string(ctl.exitCode()) + (askedAgain ? ", asked again" : "") +
                  ": " + out + ctl.readAllStandardError().toStdString();
    if (!askedAgain) {
        result.frame = frameFromJson(out);
        // A failing exit without a frame is an ordinary verdict of no reading. Success without one
        // contradicts itself, so it is reported as trouble and not compared.
        if (!result.frame && ctl.exitCode() == 0) {
            result.trouble = "exit 0 without a frame: " + out;
        }
    }
    return result;
}

} // namespace difftest
