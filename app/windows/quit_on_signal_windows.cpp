// Ctrl+C, Ctrl+Break and a closed console window (when started from one), and
// the end of the Windows session. Windows ends the process as soon as the
// handler returns from a console close or a session end, so each waits for
// the window to have closed, and the port with it, before it returns.
#include "quit_on_signal.hpp"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <atomic>

#include <windows.h>

namespace adc {

namespace {

// The console handler runs on a thread of its own.
std::atomic<QuitOnSignal*> instance{nullptr};
HANDLE closedEvent = nullptr; // set once the window has closed

// Longer than a close takes, shorter than Windows' own 5 s for a console close.
constexpr DWORD kCloseWaitMs = 4000;

BOOL WINAPI onConsoleEvent(DWORD event) {
    QuitOnSignal* target = instance.load();
    if (target == nullptr) {
        return FALSE;
    }
    QMetaObject::invokeMethod(target, "onSignal", Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        WaitForSingleObject(closedEvent, kCloseWaitMs);
    }
    return TRUE;
}

// WM_ENDSESSION reaches the window's own procedure: the session is ending and
// the process will not get another turn of the event loop.
class SessionEndFilter : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") {
            return false;
        }
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam == TRUE) {
            QApplication::closeAllWindows();
        }
        return false;
    }
};

} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent) : QObject(parent) {
    closedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* filter = new SessionEndFilter(this);
    listener_ = filter;
    QCoreApplication::instance()->installNativeEventFilter(filter);
    instance.store(this);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

QuitOnSignal::~QuitOnSignal() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    instance.store(nullptr);
    if (auto* filter = static_cast<SessionEndFilter*>(listener_)) {
        QCoreApplication::instance()->removeNativeEventFilter(filter);
    }
    if (closedEvent != nullptr) {
        SetEvent(closedEvent);
    }
}

void QuitOnSignal::onSignal() {
    // As if the user closed every window: a message box that is open returns,
    // the main window closes, and the loop ends.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

} // namespace adc
