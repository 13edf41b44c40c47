// Each program's own road from a timed line to what it reports for one
// status query: the panel's window over a link that hands it chunks, indi_adc's
// reading loop over a byte source on a clock of its own, and the real adcctl
// over a pseudo-terminal with a writer that keeps the line's timings.
#pragma once

#include "held_pty.hpp"

#include <memory>
#include <optional>
#include <string>

#include "display.hpp"
#include "frame.hpp"
#include "link_quiet.hpp"
#include "timed_line.hpp"

class TForm1;
class TimedLink;

namespace difftest {

using adc::test::Bytes;
using adc::test::Timeline;

// What the panel's window shows after a reading.
struct Shown {
    std::string temperature;
    std::string altitude;
    int compensation = 0;
    int tilt = 0;
    // Which radio button is on; nothing: a mode byte the buttons cannot
    // show leaves them as they were.
    std::optional<bool> mode1;
};

// What the window would show for the reply in `frame` (':' to '*').
Shown shownFor(const Bytes& frame);

// The window shows `expected`, modes left as they were aside.
bool shows(const Shown& window, const Shown& expected);

// The panel: the real window, opened on a link that delivers the line in the
// chunks its port link would make (reads joined while the line is not quiet
// for the whole milliseconds of the link's quiet), with their arrival times.
// Nothing when it kept the values it showed.
class PanelPath {
public:
    PanelPath();
    ~PanelPath();
    std::optional<Shown> run(const Timeline& line, const adc::LinkFacts& link);

private:
    TimedLink* link_ = nullptr; // owned by the window
    std::unique_ptr<TForm1> form_;
};

// adc-alpaca: its owner of the port, opened for a first client on a link
// that hands it the line as the panel's does; the status it would report.
std::optional<adc::Status> alpacaReads(const Timeline& line, const adc::LinkFacts& link);

// indi_adc: its reading loop for one query, the line played back on a
// virtual clock; the frame it took, or nothing (it would ask again).
std::optional<Bytes> indiReads(const Timeline& line, const adc::LinkFacts& link);

// adcctl, the real program, reading its status from a pseudo-terminal whose
// far end this writes the line to once the query has come, each read at its
// moment. A query asked again is the end of the first one: nothing came of it.
class CtlOverPty {
public:
    CtlOverPty();
    ~CtlOverPty();
    CtlOverPty(const CtlOverPty&) = delete;
    CtlOverPty& operator=(const CtlOverPty&) = delete;

    // A plain pseudo-terminal, as the program finds it.
    static adc::LinkFacts link() { return {adc::LinkKind::PseudoTerminal, {}}; }

    struct Run {
        std::optional<Bytes> frame;
        // The writer kept every pause inside a burst far below the quiet and
        // every pause between bursts far above it; else the run proves nothing.
        bool timingKept = true;
        std::string trouble; // a broken harness: no query, no end, bad output
        std::string said;    // the program's stderr and exit code, for a failure's report
    };
    Run run(const Timeline& line);

private:
    adc::test::HeldPty pty_{adc::test::HeldPty::Settings::Raw};
};

} // namespace difftest
