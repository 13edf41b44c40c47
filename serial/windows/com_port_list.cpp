/*
 * Pulls a USB vendor and product id out of a list of hardware id strings. Both keys are looked for
 * in the same string, and the first string that yields both wins, so ids from two strings are
 * never mixed.
 */
#include "com_port_list.hpp"

#include <algorithm>

namespace adc::serial {

namespace {

// Four hex digits after `key` (VID_ or PID_), not followed by a fifth.
std::optional<quint16> idAfter(const QString& id, QLatin1String key) {
    const qsizetype at = id.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0) {
        return std::nullopt;
    }
    const QString digits = id.mid(at + key.size(), 4);
    const qsizetype next = at + key.size() + 4;
    // At the end of the string a null QChar stands in, which is no hex digit and so passes.
    const QChar after = next < id.size() ? id.at(next) : QChar();
    const auto isHex = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    };
    // mid() returns fewer than four characters when the string ends early, hence the size check.
    if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), isHex) || isHex(after)) {
        return std::nullopt;
    }
    return static_cast<quint16>(digits.toUInt(nullptr, 16));
}

} // namespace

std::optional<UsbIds> usbIdsFromHardwareIds(const QStringList& hardwareIds) {
    for (const QString& id : hardwareIds) {
        const auto vendor = idAfter(id, QLatin1String("VID_"));
        const auto product = idAfter(id, QLatin1String("PID_"));
        if (vendor && product) {
            return UsbIds{*vendor, *product};
        }
    }
    return std::nullopt;
}

} // namespace adc::serial
