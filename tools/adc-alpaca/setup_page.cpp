#include "setup_page.hpp"

#include "display.hpp"

namespace alpaca {

bool isSetupPath(const QString& path) {
    return path == u"/setup" || path == u"/setup/" || path == u"/setup/v1/switch/0/setup";
}

QByteArray setupPage(const DeviceOwner& owner, const QString& version) {
    QString reading = QStringLiteral("<p>No reading yet.</p>");
    if (const auto last = owner.lastReading()) {
        const adc::Status& s = last->status;
        reading = QStringLiteral("<table>"
                                 "<tr><th>Read at</th><td>%1</td></tr>"
                                 "<tr><th>Temperature</th><td>%2</td></tr>"
                                 "<tr><th>Altitude</th><td>%3</td></tr>"
                                 "<tr><th>Compensation</th><td>%4</td></tr>"
                                 "<tr><th>Mode</th><td>%5</td></tr>"
                                 "<tr><th>Tilt</th><td>%6</td></tr></table>")
                      .arg(last->at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                           QString::fromStdString(adc::temperatureText(s, ".")),
                           QString::fromStdString(adc::altitudeText(s, ".")))
                      .arg(s.compensation)
                      .arg(s.mode)
                      .arg(s.tilt());
    }
    const QString problem =
        owner.lastProblem().isEmpty()
            ? QString()
            : QStringLiteral("<p>Last problem: %1</p>").arg(owner.lastProblem().toHtmlEscaped());
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<title>adc-alpaca</title></head><body>"
                       "<h1>Talvenor Automatic ADC</h1>"
                       "<p>adc-alpaca %1 serves it as ASCOM Switch device 0.</p>"
                       "<p>Port: <code>%2</code>, %3.</p>%4%5"
                       "<p>The port is chosen when adc-alpaca starts (<code>-p PORT</code>).</p>"
                       "</body></html>\n")
            .arg(version.toHtmlEscaped(), owner.portName().toHtmlEscaped(),
                 owner.portOpen() ? QStringLiteral("open") : QStringLiteral("closed"), reading,
                 problem);
    return page.toUtf8();
}

} // namespace alpaca
