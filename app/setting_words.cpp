#include "setting_words.hpp"

#include "commands.hpp"

namespace adc {

namespace {

const QString kStatus = QStringLiteral("Current status: ");

// The value as the status line names it for this kind of setting.
QString named(Setting::Kind kind, int value) {
    switch (kind) {
    case Setting::Kind::Mode:
        return QStringLiteral("Mode") + QString::number(value);
    case Setting::Kind::Compensation:
        // An out-of-range report is named as it came.
        return value >= kCompensationMin && value <= kCompensationMax
                   ? QString::fromStdString(compensationDigits(value))
                   : QString::number(value);
    case Setting::Kind::Tilt:
        break;
    }
    return QString::number(value) + QStringLiteral("degree");
}

// The setting as the sent line names it, without "set".
QString sentWhat(const Setting& setting) {
    switch (setting.kind) {
    case Setting::Kind::Mode:
        return QStringLiteral("working mode ") + named(setting.kind, setting.value);
    case Setting::Kind::Compensation:
        return QStringLiteral("the compensation amount of color difference ") +
               named(setting.kind, setting.value);
    case Setting::Kind::Tilt:
        break;
    }
    return QStringLiteral("horizontal tilt compensation angle ") +
           named(setting.kind, setting.value);
}

// A value in a few words, so that a whole sentence fits the status line.
QString brief(Setting::Kind kind, int value) {
    switch (kind) {
    case Setting::Kind::Mode:
        return named(kind, value);
    case Setting::Kind::Compensation:
        return QStringLiteral("compensation ") + named(kind, value);
    case Setting::Kind::Tilt:
        break;
    }
    return QStringLiteral("tilt ") + named(kind, value);
}

} // namespace

QString sentLine(const Setting& setting) {
    return kStatus + QStringLiteral("set ") + sentWhat(setting);
}

QString settingOutcomeLine(const Setting& setting, const serial::RoadResult& result) {
    using Outcome = serial::RoadResult::Outcome;
    switch (result.outcome) {
    case Outcome::Confirmed:
    case Outcome::Read:
    case Outcome::NotSent: // told as a communication fault
        return {};
    case Outcome::NotTaken:
        if (result.reading) {
            return kStatus + QStringLiteral("the ADC kept ") +
                   brief(setting.kind, reportedValue(setting.kind, result.reading->status)) +
                   QStringLiteral(", not ") + named(setting.kind, setting.value);
        }
        break;
    case Outcome::NoAnswer:
        break;
    }
    return kStatus + QStringLiteral("no answer; ") + brief(setting.kind, setting.value) +
           QStringLiteral(" not confirmed");
}

QString restartOutcomeLine(const serial::RoadResult& result) {
    if (result.outcome != serial::RoadResult::Outcome::NoAnswer) {
        return {};
    }
    return kStatus + QStringLiteral("no answer from the ADC after the restart");
}

} // namespace adc
