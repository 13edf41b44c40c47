// What an Alpaca reply carries, and its JSON. Understood-but-failed calls are
// HTTP 200 with an ErrorNumber; only a request the API cannot read at all
// (path, device, member, a missing or malformed parameter) is an HTTP 400.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <cstdint>
#include <optional>

namespace alpaca {

enum ErrorNumber : int {
    kNoError = 0,
    kNotImplemented = 0x400,
    kInvalidValue = 0x401,
    kValueNotSet = 0x402,
    kNotConnected = 0x407,
    kInvalidOperation = 0x40B,
    kActionNotImplemented = 0x40C,
    // The device's own failures, 0x500 and up.
    kDeviceNoAnswer = 0x500,
    kDeviceLost = 0x501,
    kPortInUse = 0x502,
    kPortOpenFailed = 0x503,
    kSettingNotTaken = 0x504,
    kDeviceWriteFailed = 0x505,
    // A reading whose value lies outside the channel's Min..Max.
    kReadingOutOfRange = 0x506,
};

struct Outcome {
    int errorNumber = kNoError;
    QString errorMessage;
    std::optional<QJsonValue> value;

    static Outcome ok() { return {}; }
    static Outcome ok(QJsonValue value) { return {kNoError, {}, std::move(value)}; }
    static Outcome error(int number, QString message) { return {number, std::move(message), {}}; }
};

// The reply's JSON object with both transaction ids.
QByteArray replyJson(const Outcome& outcome, std::uint32_t clientTransactionId,
                     std::uint32_t serverTransactionId);

// Hundredths of a unit as the JSON number they are exactly ("23.46", "-0.5"),
// written with '.', whatever the locale.
QJsonValue hundredthsValue(int hundredths);

} // namespace alpaca
