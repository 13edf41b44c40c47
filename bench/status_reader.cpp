#include "status_reader.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSocketNotifier>

namespace adc::bench {

namespace {

double msBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace

StatusReader::StatusReader(const QString& port) {
    // The link is handed to the window, as its services allow, so that this
    // object hears each chunk once before the window's handler and once after
    // it: Qt calls direct connections in the order they were made.
    auto* link = new serial::PortLink;
    connect(link, &serial::SerialLink::dataReceived, this, &StatusReader::chunkArriving);
    PanelServices services;
    services.link = link;
    services.listPorts = [] { return QList<PortEntry>{}; };
    services.showMessage = [this](const QString& text) { messages_ << text; };
    services.openUrl = [](const QUrl&) {};
    form_ = std::make_unique<TForm1>(std::move(services));
    connect(link, &serial::SerialLink::dataReceived, this, &StatusReader::chunkHandled);

    // Every event passes the application's filters, the serial port's read
    // notifications included, so the wait for silence can be told apart from
    // the wait for the reply without reaching into the link.
    QCoreApplication::instance()->installEventFilter(this);

    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, &StatusReader::noAnswer);

    // Shown, so that every label change also costs what it costs on screen.
    form_->show();
    form_->connList->setEditText(port);
    form_->connButton->click();
}

StatusReader::~StatusReader() {
    QCoreApplication::instance()->removeEventFilter(this);
}

bool StatusReader::eventFilter(QObject* watched, QEvent* event) {
    if (waiting_ && event->type() == QEvent::SockAct) {
        const auto* notifier = qobject_cast<QSocketNotifier*>(watched);
        if (notifier && notifier->type() == QSocketNotifier::Read) {
            readable_ = Clock::now();
        }
    }
    return QObject::eventFilter(watched, event);
}

void StatusReader::run(long count, const std::function<void(long)>& afterEach, int lostAfterMs) {
    samples_.assign(static_cast<std::size_t>(count), ReadSample{});
    done_ = 0;
    lost_ = 0;
    wanted_ = count;
    afterEach_ = afterEach;
    watchdog_.setInterval(lostAfterMs);
    QEventLoop loop;
    finished_ = [&loop] { loop.quit(); };
    QMetaObject::invokeMethod(this, &StatusReader::ask, Qt::QueuedConnection);
    loop.exec();
    finished_ = {};
}

void StatusReader::ask() {
    waiting_ = true;
    watchdog_.start();
    asked_ = Clock::now();
    readable_ = asked_;
    form_->getFlash->click();
}

void StatusReader::chunkArriving() {
    arrived_ = Clock::now();
}

void StatusReader::chunkHandled() {
    const auto handled = Clock::now();
    // readFlag goes back to 0 only once the window has shown a whole frame.
    if (!waiting_ || form_->readFlag != 0) {
        return;
    }
    waiting_ = false;
    watchdog_.stop();
    samples_[done_++] = {msBetween(asked_, handled), msBetween(asked_, readable_),
                         msBetween(readable_, arrived_), msBetween(asked_, arrived_),
                         msBetween(arrived_, handled) * 1000.0};
    const auto done = static_cast<long>(done_);
    if (afterEach_) {
        afterEach_(done);
    }
    if (done >= wanted_) {
        finished_();
        return;
    }
    // Asked from the event loop, not from inside the link's signal.
    QMetaObject::invokeMethod(this, &StatusReader::ask, Qt::QueuedConnection);
}

void StatusReader::noAnswer() {
    ++lost_;
    ask();
}

} // namespace adc::bench
