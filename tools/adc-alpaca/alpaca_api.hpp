// From an HTTP request to the member that answers it: the path, the device,
// the method, the parameters and both transaction ids, as the Alpaca API
// reads them. What it cannot read is an HTTP 400 in plain text.
#pragma once

#include <QHostAddress>
#include <QString>
#include <cstdint>

#include "http_server.hpp"
#include "switch_device.hpp"

namespace alpaca {

struct ServerDescription {
    QString uniqueId;
    QString version;
    QString location; // where the server runs: the computer's name
};

class AlpacaApi {
public:
    AlpacaApi(SwitchDevice& device, ServerDescription description);

    void handle(const HttpRequest& request, const QHostAddress& peer, const Reply& reply);

private:
    void handleDevice(const DevicePath& path, Method method, const HttpRequest& request,
                      const QHostAddress& peer, const Reply& reply);
    void handleManagement(const QString& rest, const HttpRequest& request, const Reply& reply);
    std::uint32_t nextTransaction() { return ++serverTransaction_; }

    SwitchDevice& device_;
    ServerDescription description_;
    std::uint32_t serverTransaction_ = 0;
};

} // namespace alpaca
