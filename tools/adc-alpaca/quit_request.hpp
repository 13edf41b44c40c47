// The system asking the server to end (SIGINT, SIGTERM, SIGHUP; on Windows
// Ctrl+C, Ctrl+Break or the console closing): requested() is emitted on the
// event loop's thread, so the port is closed and released before the end.
#pragma once

#include <QObject>

namespace alpaca {

class QuitRequest : public QObject {
    Q_OBJECT
public:
    explicit QuitRequest(QObject* parent = nullptr);
    ~QuitRequest() override;
    bool isValid() const { return valid_; }
    // Windows: the handler waits for this before letting the system go on.
    void done();

signals:
    void requested();

private:
    bool valid_ = false;
};

} // namespace alpaca
