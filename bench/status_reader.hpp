// The real window on the real serial link, reading status back to back as a user
// clicking Read the moment each answer shows would.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Umain.hpp"
#include "port_link.hpp"

namespace adc::bench {

struct ReadSample {
    double totalMs = 0;    // Read clicked -> the window's handler has shown the frame
    double replyMs = 0;    // Read clicked -> the event loop is told the last reply bytes are in
    double silenceMs = 0;  // that -> the link hands the chunk over (the 14 ms wait)
    double deliveryMs = 0; // Read clicked -> the link hands the chunk over
    double handlerUs = 0;  // the window's handler, from the chunk to the frame shown
};

class StatusReader : public QObject {
    Q_OBJECT
public:
    // Needs a QApplication. Opens port (a terminal or tcp://HOST:PORT) through
    // the window's own Open button.
    explicit StatusReader(const QString& port);
    ~StatusReader() override;

    bool opened() const { return form_->openFlag == 1; }
    TForm1& form() { return *form_; }

    // Reads count times; afterEach gets the number done so far. A read with no
    // answer after lostAfterMs is counted lost and asked again.
    void run(long count, const std::function<void(long)>& afterEach = {}, int lostAfterMs = 1000);

    std::span<const ReadSample> samples() const { return {samples_.data(), done_}; }
    long lost() const { return lost_; }
    QStringList messages() const { return messages_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ask();
    void chunkArriving();
    void chunkHandled();
    void noAnswer();

    using Clock = std::chrono::steady_clock;
    std::unique_ptr<TForm1> form_;
    QTimer watchdog_;
    QStringList messages_;
    // Sized and written before the first read, so that keeping the figures
    // never shows up as the process growing.
    std::vector<ReadSample> samples_;
    std::size_t done_ = 0;
    std::function<void(long)> afterEach_;
    std::function<void()> finished_;
    Clock::time_point asked_;
    Clock::time_point arrived_;
    Clock::time_point readable_;
    long wanted_ = 0;
    long lost_ = 0;
    bool waiting_ = false;
};

} // namespace adc::bench
