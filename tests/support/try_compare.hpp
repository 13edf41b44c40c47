// QTRY_COMPARE_WITH_TIMEOUT and QTRY_VERIFY_WITH_TIMEOUT, in a form that builds
// warning-free on every Qt we support: Qt 6.8's own macros narrow a
// std::chrono count to int inside the caller's code, which -Wconversion
// reports there. Same behaviour: events run while waiting, then the check.
#pragma once

#include <QTest>

#define ADC_TRY_COMPARE(actual, expected, timeoutMs)                                               \
    do {                                                                                           \
        static_cast<void>(QTest::qWaitFor([&] { return (actual) == (expected); }, (timeoutMs)));   \
        QCOMPARE(actual, expected);                                                                \
    } while (false)

#define ADC_TRY_VERIFY(condition, timeoutMs)                                                       \
    do {                                                                                           \
        static_cast<void>(                                                                         \
            QTest::qWaitFor([&] { return static_cast<bool>(condition); }, (timeoutMs)));          \
        QVERIFY(condition);                                                                        \
    } while (false)
