// The Alpaca API's rules for reading a request, in one place: which paths
// exist and how they are spelled, where parameters come from and how their
// names are matched, and what a transaction id is.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace alpaca {

// Decoded name=value pairs of a query or a form body.
using Parameters = std::vector<std::pair<QString, QString>>;

// Percent-decoding ('+' is a space); empty when the text is malformed
// (a bad escape, bytes that are not UTF-8).
std::optional<Parameters> parseForm(const QByteArray& text);

enum class Method { Get, Put };

// Parameters as the API matches them: a GET's query names in any case, a
// PUT's form names exactly as written in the reference.
class Arguments {
public:
    Arguments(Method method, Parameters parameters)
        : method_(method), parameters_(std::move(parameters)) {}

    std::optional<QString> find(const QString& name) const;
    Method method() const { return method_; }
    // A name given more than once, as this method matches names: the API
    // says nothing of which one counts, so such a request is refused rather
    // than read one way or the other.
    std::optional<QString> repeatedName() const;

private:
    Method method_;
    Parameters parameters_;
};

// ClientTransactionID and ClientID: an unsigned 32-bit number, or 0 when
// absent or anything else.
std::uint32_t transactionNumber(const std::optional<QString>& text);

// "/api/v1/switch/0/getswitchvalue": device type, number and member.
struct DevicePath {
    QString deviceType;
    int deviceNumber = 0;
    QString member;
};

enum class PathKind { Device, Management, Setup, Unknown };

struct Route {
    PathKind kind = PathKind::Unknown;
    DevicePath device; // for Device
    QString rest;      // for Management and Setup: what follows the prefix
    QString fault;     // for Unknown: why, in words for the 400 reply
};

Route route(const QByteArray& rawPath);

// An integer parameter ("Id"): whole decimal digits with an optional sign,
// nothing else. Empty when it is no integer.
std::optional<int> integerArgument(const QString& text);

// A number parameter ("Value"): a decimal with '.', whatever the locale, or
// NaN or infinity, which the caller refuses as invalid values. Empty when it
// is no number at all.
std::optional<double> numberArgument(const QString& text);

// "true" or "false" in any case.
std::optional<bool> booleanArgument(const QString& text);

} // namespace alpaca
