// Opening a user-chosen path for reading: regular files (also through a link) open and read;
// named pipes, sockets and devices are refused with their reason before they are opened;
// directories and missing paths fail to open without a reason, as QFile has them.

#include "support/nonregularfiles.h"

#include "uicommon/userfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(UserFile, OnlyRegularFilesOpenAndEveryOtherKindSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SpecialFiles special(dir.path());
    ASSERT_TRUE(special.ok());
    const QString regular = dir.filePath(QStringLiteral("preset.ztp"));
    {
        QFile out(regular);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("line 1\r\nline 2\n");
    }
    const QString regularLink = dir.filePath(QStringLiteral("regular-link.ztp"));
    ASSERT_TRUE(QFile::link(regular, regularLink));
    PipeWatch watch(special.fifo);

    const QString pipe = QStringLiteral("It is a named pipe, not a regular file.");
    struct Case
    {
        const char *name;
        QString path;
        QString reason;
        bool opens;
    };
    const Case cases[] = {
        {"regular file", regular, QString(), true},
        {"link to a regular file", regularLink, QString(), true},
        {"named pipe", special.fifo, pipe, false},
        {"link to a named pipe", special.fifoLink, pipe, false},
        {"socket", special.socket, QStringLiteral("It is a socket, not a regular file."), false},
        {"device", special.device, QStringLiteral("It is a device, not a regular file."), false},
        {"directory", dir.path(), QString(), false},
        {"missing", dir.filePath(QStringLiteral("missing.ztp")), QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(specialFileReason(c.path), c.reason);
        QFile file(c.path);
        QString reason = QStringLiteral("stale");
        EXPECT_EQ(openUserFile(file, &reason), c.opens);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(file.isOpen(), c.opens);
        if (c.opens) {
            EXPECT_EQ(file.openMode(), QIODevice::ReadOnly);
            // Readers tell preset JSON by the name, also of a file opened through its descriptor.
            EXPECT_EQ(userFilePath(file), c.path);
            EXPECT_EQ(file.readAll(), QByteArray("line 1\r\nline 2\n"));
            file.close();
            EXPECT_EQ(userFilePath(file), c.path);
        }
        const QString native = QDir::toNativeSeparators(c.path);
        EXPECT_EQ(userFileOpenErrorText(c.path, c.reason),
                  c.reason.isEmpty() ? QStringLiteral("File %1 couldn't be opened for reading!").arg(native)
                                     : QStringLiteral("File %1 couldn't be opened for reading:\n%2").arg(native, c.reason));
    }
    EXPECT_EQ(watch.releases(), 0) << "a reader waited in open on the named pipe";

    // Text mode as the Scala import asks for it; the reason pointer is optional.
    QFile text(regular);
    ASSERT_TRUE(openUserFile(text, nullptr, QIODevice::Text));
    EXPECT_EQ(text.readAll(), QByteArray("line 1\nline 2\n"));
    QFile refused(special.fifo);
    EXPECT_FALSE(openUserFile(refused, nullptr));
}

} // namespace
