// Windows error codes and port names, decided without a port.
#include <gtest/gtest.h>
#include <initializer_list>

#include <windows.h>

#include "win_errors.hpp"

using adc::serial::classifyIoError;
using adc::serial::classifyOpenError;
using adc::serial::comDevicePath;
using adc::serial::OpenFailure;
using adc::serial::RuntimeErrorKind;
using adc::serial::windowsErrorText;

TEST(WinErrors, OpenFailures) {
    const struct {
        unsigned long error;
        OpenFailure expected;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, OpenFailure::NotFound},
        {ERROR_PATH_NOT_FOUND, OpenFailure::NotFound},
        {ERROR_INVALID_NAME, OpenFailure::NotFound},
        {ERROR_DEV_NOT_EXIST, OpenFailure::NotFound},
        // Another program holding the port: Windows says access denied.
        {ERROR_ACCESS_DENIED, OpenFailure::InUse},
        {ERROR_SHARING_VIOLATION, OpenFailure::InUse},
        {ERROR_BUSY, OpenFailure::InUse},
        {ERROR_TOO_MANY_OPEN_FILES, OpenFailure::NoDescriptors},
        {ERROR_GEN_FAILURE, OpenFailure::Other},
        {ERROR_NOT_ENOUGH_MEMORY, OpenFailure::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyOpenError(c.error), c.expected) << "error " << c.error;
    }
}

TEST(WinErrors, IoErrorsThatMeanThePortIsGone) {
    // What USB-serial drivers and wine (a pty hung up: reads say broken pipe,
    // writes not ready) report for a pulled adapter.
    for (const unsigned long error : std::initializer_list<unsigned long>{
             ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_NOT_CONNECTED, ERROR_GEN_FAILURE,
             ERROR_BROKEN_PIPE, ERROR_NOT_READY, ERROR_INVALID_HANDLE, ERROR_FILE_NOT_FOUND,
             ERROR_DEV_NOT_EXIST, 433UL /* ERROR_NO_SUCH_DEVICE */, ERROR_DEVICE_REMOVED}) {
        EXPECT_EQ(classifyIoError(error), RuntimeErrorKind::DeviceLost) << "error " << error;
    }
    // Our own cancel at a close, and time-outs: the port still works.
    for (const unsigned long error : std::initializer_list<unsigned long>{
             ERROR_OPERATION_ABORTED, ERROR_IO_PENDING, ERROR_SEM_TIMEOUT, ERROR_TIMEOUT,
             ERROR_COUNTER_TIMEOUT}) {
        EXPECT_EQ(classifyIoError(error), RuntimeErrorKind::Harmless) << "error " << error;
    }
}

TEST(WinErrors, DevicePaths) {
    const struct {
        const char* typed;
        const char* path; // nullptr: refused
    } cases[] = {
        {"COM3", "\\\\.\\COM3"},
        // From COM10 up only the \\.\ form opens.
        {"COM10", "\\\\.\\COM10"},
        {"COM256", "\\\\.\\COM256"},
        {"com4", "\\\\.\\com4"},
        {" COM5 ", "\\\\.\\COM5"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
        {"\\\\?\\COM12", "\\\\.\\COM12"},
        // Virtual port drivers name ports as they like.
        {"CNCA0", "\\\\.\\CNCA0"},
        {"", nullptr},
        {"   ", nullptr},
        {"\\\\.\\", nullptr},
        // A file or a pipe must never be opened as a port.
        {"C:\\data\\log.txt", nullptr},
        {"\\\\.\\C:\\windows\\win.ini", nullptr},
        {"\\\\.\\pipe\\adc", nullptr},
        {"..\\COM3", nullptr},
        {"/dev/ttyUSB0", nullptr},
        {"C:", nullptr},
        {"COM3:", nullptr},
        {"COM\t3", nullptr},
    };
    for (const auto& c : cases) {
        const auto path = comDevicePath(QString::fromLatin1(c.typed));
        if (c.path == nullptr) {
            EXPECT_FALSE(path.has_value()) << c.typed << " gave " << path->toStdString();
        } else {
            ASSERT_TRUE(path.has_value()) << c.typed;
            EXPECT_EQ(path->toStdString(), c.path) << c.typed;
        }
    }
}

TEST(WinErrors, SystemTextIsOneCleanLine) {
    const QString text = windowsErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')));
    EXPECT_FALSE(text.endsWith(QLatin1Char('.')));
    EXPECT_EQ(windowsErrorText(0x2FFFFFFFUL).toStdString(), "error 805306367");
}
