// The console's control handler runs on a thread of its own; it hands the
// request to the event loop and, for a closing console (which ends the
// process when the handler returns), waits until the port has been released.
#include "quit_request.hpp"

#include <QMetaObject>
#include <windows.h>

namespace alpaca {

namespace {

QuitRequest* instance = nullptr;
HANDLE finished = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
    if (instance == nullptr) {
        return FALSE;
    }
    QMetaObject::invokeMethod(instance, &QuitRequest::requested, Qt::QueuedConnection);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // Windows allows a few seconds before it ends the process anyway.
        WaitForSingleObject(finished, 4000);
    }
    return TRUE;
}

} // namespace

QuitRequest::QuitRequest(QObject* parent) : QObject(parent) {
    instance = this;
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    valid_ = SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
}

QuitRequest::~QuitRequest() {
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    instance = nullptr;
    done();
}

void QuitRequest::done() {
    if (finished != nullptr) {
        SetEvent(finished);
    }
}

} // namespace alpaca
