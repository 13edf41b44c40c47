#include "alpaca_reply.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace alpaca {

QByteArray replyJson(const Outcome& outcome, std::uint32_t clientTransactionId,
                     std::uint32_t serverTransactionId) {
    QJsonObject object;
    object.insert(QStringLiteral("ClientTransactionID"), static_cast<qint64>(clientTransactionId));
    object.insert(QStringLiteral("ServerTransactionID"), static_cast<qint64>(serverTransactionId));
    object.insert(QStringLiteral("ErrorNumber"), outcome.errorNumber);
    object.insert(QStringLiteral("ErrorMessage"), outcome.errorMessage);
    if (outcome.value) {
        object.insert(QStringLiteral("Value"), *outcome.value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonValue hundredthsValue(int hundredths) {
    // QJsonDocument writes the shortest text that reads back as the same
    // double, so 2346 / 100.0 goes out as 23.46, never 23.4599999.
    return QJsonValue(hundredths / 100.0);
}

} // namespace alpaca
