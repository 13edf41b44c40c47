// The UniqueID's file: one per port, kept, and replaced only with a word why,
// never written through a link.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unique_id.hpp"

namespace {

using namespace alpaca;

const QString kPort = QStringLiteral("/dev/ttyUSB0");
const QByteArray kKept = "6f1c2a4e-3b5d-4c7e-9f80-1a2b3c4d5e6f";

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

TEST(UniqueId, WhatIsInTheFileDecidesWhetherItIsKeptOrReplacedWithAWordWhy) {
    enum class Before { Nothing, Id, IdNoNewline, Empty, Garbage, TooLong, Link, Fifo, Foreign };
    const struct {
        Before before;
        bool kept;          // the id in the file is the one served
        const char* reason; // in the log when replaced; empty: nothing said
    } cases[] = {
        {Before::Nothing, false, ""},
        {Before::Id, true, ""},
        {Before::IdNoNewline, true, ""},
        {Before::Empty, false, "empty"},
        {Before::Garbage, false, "precious data"},
        {Before::TooLong, false, "holds no UniqueID"},
        {Before::Link, false, "symbolic link"},
        {Before::Fifo, false, "not a plain file"},
        {Before::Foreign, false, "another user's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.before));
        QTemporaryDir dir;
        const QString folder = dir.path() + "/adc-alpaca";
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + "/" + uniqueIdFileName(kPort);
        const QString target = dir.path() + "/precious";
        write(target, "precious data, not an id\n");
        switch (c.before) {
        case Before::Nothing:
            break;
        case Before::Id:
            write(file, kKept + "\n");
            break;
        case Before::IdNoNewline:
            write(file, kKept);
            break;
        case Before::Empty:
            write(file, "");
            break;
        case Before::Garbage:
            write(file, "precious data, not an id\n");
            break;
        case Before::TooLong:
            write(file, kKept + "\n" + QByteArray(100, 'x'));
            break;
        case Before::Link:
            ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), file.toLocal8Bit().constData()),
                      0);
            break;
        case Before::Fifo:
            ASSERT_EQ(::mkfifo(file.toLocal8Bit().constData(), 0600), 0); // never opened: no hang
            break;
        case Before::Foreign:
            write(file, kKept + "\n");
            if (::chown(file.toLocal8Bit().constData(), 54321, 54321) != 0) {
                continue; // only root can give a file away
            }
            break;
        }
        const UniqueIdResult r = loadOrCreateUniqueId(folder, kPort);
        EXPECT_FALSE(QUuid::fromString(r.id).isNull()) << r.id.toStdString();
        EXPECT_EQ(r.id == QString::fromLatin1(kKept), c.kept) << r.id.toStdString();
        if (*c.reason == '\0') {
            EXPECT_TRUE(r.notes.isEmpty()) << r.notes.join('\n').toStdString();
        } else {
            ASSERT_EQ(r.notes.size(), 1);
            EXPECT_TRUE(r.notes[0].contains(c.reason)) << r.notes[0].toStdString();
            EXPECT_TRUE(r.notes[0].contains(file)) << r.notes[0].toStdString();
        }
        // Kept as a plain file of its own, a link's target untouched.
        const QFileInfo info(file);
        EXPECT_TRUE(info.isFile() && !info.isSymLink());
        EXPECT_EQ(contents(file).trimmed(), r.id.toLatin1());
        EXPECT_EQ(contents(target), "precious data, not an id\n");
        // The next start serves the same id, saying nothing.
        const UniqueIdResult again = loadOrCreateUniqueId(folder, kPort);
        EXPECT_EQ(again.id, r.id);
        EXPECT_TRUE(again.notes.isEmpty());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1)
            << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}

TEST(UniqueId, EachPortHasItsOwnAndTheOldSharedOneGoesToTheFirstPortOnly) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    write(folder + "/unique-id", kKept + "\n"); // as earlier versions kept it
    const UniqueIdResult first = loadOrCreateUniqueId(folder, "ttyUSB0");
    EXPECT_EQ(first.id, QString::fromLatin1(kKept));
    ASSERT_EQ(first.notes.size(), 1);
    EXPECT_TRUE(first.notes[0].contains("ttyUSB0"));
    const UniqueIdResult second = loadOrCreateUniqueId(folder, "ttyUSB1");
    const UniqueIdResult network = loadOrCreateUniqueId(folder, "tcp://mount.local:3333");
    EXPECT_NE(second.id, first.id);
    EXPECT_NE(network.id, first.id);
    EXPECT_NE(network.id, second.id);
    // One port however it is spelled with or without /dev/.
    EXPECT_EQ(loadOrCreateUniqueId(folder, "/dev/ttyUSB0").id, first.id);
    EXPECT_EQ(loadOrCreateUniqueId(folder, "/dev/ttyUSB1").id, second.id);
    EXPECT_EQ(loadOrCreateUniqueId(folder, "tcp://mount.local:3333").id, network.id);
    EXPECT_EQ(uniqueIdFileName("serial/by-id/usb-FTDI-if00"),
              "unique-id-serial%2Fby-id%2Fusb-FTDI-if00");
    EXPECT_LT(uniqueIdFileName(QString(300, 'a')).size(), 200);
}

TEST(UniqueId, AFolderThatCannotBeMadeIsNamedWithTheReason) {
    QTemporaryDir dir;
    write(dir.path() + "/config", "a file where the folder would be\n");
    const QString folder = dir.path() + "/config/adc-alpaca";
    const UniqueIdResult r = loadOrCreateUniqueId(folder, kPort);
    EXPECT_FALSE(QUuid::fromString(r.id).isNull());
    ASSERT_EQ(r.notes.size(), 1);
    EXPECT_TRUE(r.notes[0].contains("cannot make the folder: Not a directory"))
        << r.notes[0].toStdString();
    EXPECT_FALSE(r.notes[0].contains("No such file")) << r.notes[0].toStdString();
}

// A home on a read-only file system (a mount computer's SD card mounted
// read-only): the note names that, in a child of its own with a private
// read-only mount, where it can be had (root, or a user namespace).
TEST(UniqueId, AReadOnlyHomeIsNamedAsSuch) {
    QTemporaryDir dir;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(out[0]);
        const QByteArray home = dir.path().toLocal8Bit();
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", home.constData(), "tmpfs", MS_RDONLY, nullptr) != 0) {
            ::_exit(77);
        }
        const QByteArray text =
            loadOrCreateUniqueId(dir.path() + "/adc-alpaca", kPort).notes.join('\n').toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(out[1], text.constData(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, n);
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_TRUE(text.contains("Read-only file system")) << text.constData();
    EXPECT_FALSE(text.contains("No such file")) << text.constData();
}

} // namespace
