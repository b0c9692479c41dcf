// The discovery file: where it lives, its exact bytes and mode, reading it back, removing it only for
// the run that wrote it, and what another user of a shared state folder cannot make it do.

#include "localapi/shared/discoveryfile.h"
#include "support/nonregularfiles.h"

#include "tests/support/nonregularfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace discoveryfile_test {

// Points ZENTREL_MCP_STATE_DIR and XDG_DATA_HOME into a private folder and puts them, the working
// directory and the umask back afterwards.
class DiscoveryFile : public ::testing::Test
{
protected:
    // Records each variable's value and whether it was set at all, since an unset variable and an
    // empty one are told apart on restore. It then points the state folder at root/state and
    // XDG_DATA_HOME at root/data, neither of which exists yet, so tests can check what the code
    // under test creates.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        savedStateDir = qgetenv("ZENTREL_MCP_STATE_DIR");
        hadStateDir = qEnvironmentVariableIsSet("ZENTREL_MCP_STATE_DIR");
        savedDataHome = qgetenv("XDG_DATA_HOME");
        hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        savedCurrent = QDir::currentPath();
        // Fixing umask at 022 makes the modes asserted later independent of the runner's own
        // umask, so a 0700 or 0600 seen in a test comes from the code under test. umask returns
        // the previous mask, which TearDown puts back.
        savedMask = ::umask(022);
        setStateDir(path("state"));
        qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
    }

    void TearDown() override
    {
        ::umask(savedMask);
        // Some tests move the working directory so that a relative state folder resolves under
        // root; restoring it keeps later tests from resolving paths there.
        QDir::setCurrent(savedCurrent);
        restore("ZENTREL_MCP_STATE_DIR", hadStateDir, savedStateDir);
        restore("XDG_DATA_HOME", hadDataHome, savedDataHome);
    }

    // Sets the variable back to its saved value when it was set before SetUp, even if that value
    // was empty, and removes it otherwise.
    static void restore(const char *name, bool had, const QByteArray &value)
    {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

    QString path(const QString &relative) const { return root.filePath(relative); }
    static void setStateDir(const QString &directory) { qputenv("ZENTREL_MCP_STATE_DIR", directory.toLocal8Bit()); }

    static QByteArray readBytes(const QString &file)
    {
        QFile f(file);
        // A missing or unopenable file yields "<unreadable>", which no expected record equals.
        // Comparing the bytes before and after a refused write therefore also checks that no file
        // appeared.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void writeBytes(const QString &file, const QByteArray &bytes)
    {
        // Parent folders are made first so a test can plant a file anywhere under root. An ASSERT
        // here returns only from this helper, so the calling test goes on after a failure.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static int modeOf(const QString &file)
    {
        struct stat info = {};
        // The mask keeps the permission bits plus setuid, setgid and sticky, so 01777 and 0777
        // compare differently. stat follows links, and -1 means nothing is at the path.
        return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    }

    static EditorDiscoveryRecord sampleRecord()
    {
        // All three strings are non-empty and the base URL is the loopback form with port 5, so
        // the record is valid; its written form is kSampleBytes.
        EditorDiscoveryRecord record;
        record.ownerId = QStringLiteral("o");
        record.authToken = QStringLiteral("t");
        record.baseUrl = QStringLiteral("http://127.0.0.1:5");
        record.updatedAtMs = 42;
        record.pid = 7;
        return record;
    }

    // Removed with all its content when the fixture ends; every path the tests touch lies under
    // it.
    QTemporaryDir root;

private:
    QByteArray savedStateDir;
    QByteArray savedDataHome;
    bool hadStateDir = false;
    bool hadDataHome = false;
    QString savedCurrent;
    mode_t savedMask = 022;
};

TEST_F(DiscoveryFile, WritesTheCompactRecordPrivateToTheUser)
{
    // Neither level exists yet, so the write must create both.
    setStateDir(path("a/b"));
    ASSERT_TRUE(writeDiscoveryFile(sampleRecord()));
    const QString file = path("a/b/current-editor.json");
    EXPECT_EQ(discoveryFilePath(), file);
    // The expected bytes are compact JSON with keys in alphabetical order. pid is a JSON number,
    // while updatedAtMs is a string, so 42 appears as "42".
    EXPECT_EQ(readBytes(file),
              QByteArray(R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"42"})"));
    EXPECT_EQ(modeOf(file), 0600);
    // Every level this code created is private; nothing else is left in the folder.
    EXPECT_EQ(modeOf(path("a")), 0700);
    EXPECT_EQ(modeOf(path("a/b")), 0700);
    // A listing holding only the record shows that no temporary or extra file is left after the
    // write.
    EXPECT_EQ(QDir(path("a/b")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"current-editor.json"});
}

TEST_F(DiscoveryFile, AnExistingFileIsReplacedWithAPrivateOneAndAnExistingFolderKeepsItsMode)
{
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    // In Qt's permission flags 0x7755 gives owner and user read, write and execute, and group and
    // other read and execute, which is 0755. Because the folder already exists, the writer must
    // keep this mode.
    ASSERT_TRUE(QFile::setPermissions(path("shared"), QFileDevice::Permissions(0x7755)));
    setStateDir(path("shared"));
    const QString file = path("shared/current-editor.json");
    writeBytes(file, "{\"old\":true}");
    // 0x6644 likewise means 0644, readable by everyone; the write must replace it with 0600.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions(0x6644)));
    ASSERT_EQ(modeOf(file), 0644);

    EditorDiscoveryRecord record = sampleRecord();
    record.updatedAtMs = -3;
    // The value is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    // This smallest 32-bit value must come out unchanged with its sign, as must the negative time,
    // written as "-3". Port 65535 is the largest port the URL check accepts.
    record.pid = -2147483647 - 1;
    record.baseUrl = QStringLiteral("http://127.0.0.1:65535");
    ASSERT_TRUE(writeDiscoveryFile(record));
    EXPECT_EQ(readBytes(file), QByteArray(R"({"authToken":"t","baseUrl":"http://127.0.0.1:65535","ownerId":"o",)"
                                          R"("pid":-2147483648,"updatedAtMs":"-3"})"));
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(path("shared")), 0755);

    EditorDiscoveryRecord back;
    // Reading back gives a record equal to the one written, so writing and reading round-trip
    // these edge values.
    ASSERT_TRUE(readDiscoveryFile(&back));
    EXPECT_EQ(back, record);
}

TEST_F(DiscoveryFile, AnInvalidRecordTouchesNothing)
{
    const QString file = path("state/current-editor.json");
    // Clearing each of the three strings in turn makes the record invalid. The write must then
    // fail before making the state folder, which SetUp named but did not create.
    for (const char *field : {"ownerId", "authToken", "baseUrl"}) {
        SCOPED_TRACE(field);
        EditorDiscoveryRecord record = sampleRecord();
        if (QLatin1String(field) == QLatin1String("ownerId"))
            record.ownerId.clear();
        else if (QLatin1String(field) == QLatin1String("authToken"))
            record.authToken.clear();
        else
            record.baseUrl.clear();
        EXPECT_FALSE(record.isValid());
        // Not even the folder is made.
        EXPECT_FALSE(writeDiscoveryFile(record));
        EXPECT_FALSE(QFileInfo::exists(path("state")));
    }

    // With a valid file in place, a later invalid record must leave the old bytes, here one with a
    // different owner. A bad write never replaces a good record.
    ASSERT_TRUE(writeDiscoveryFile(sampleRecord()));
    const QByteArray before = readBytes(file);
    EditorDiscoveryRecord noToken = sampleRecord();
    noToken.authToken.clear();
    noToken.ownerId = QStringLiteral("other");
    EXPECT_FALSE(writeDiscoveryFile(noToken));
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(DiscoveryFile, ReadsAsTheRecordsRulesSay)
{
    // Each case holds a label, the bytes placed in the file, the expected return of
    // readDiscoveryFile and the record it must leave behind.
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool valid;
        EditorDiscoveryRecord record;
    };
    const EditorDiscoveryRecord sample = sampleRecord();
    // Copies the sample and applies one change, so each case states only how it differs from the
    // sample.
    auto with = [&](auto change) {
        EditorDiscoveryRecord record = sample;
        change(record);
        return record;
    };
    // updatedAtMs is taken only from a string holding a whole number: the number 5 and the string
    // "4x" both give 0, while "-9" gives -9. pid is taken only from a JSON integer: 7.5, "7" and a
    // missing member all give 0. Unknown members are ignored. A missing or non-string token or
    // base URL makes the record invalid, while the other fields are still filled.
    const Case cases[] = {
        {"as written", R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"42"})",
         true, sample},
        {"time as a number", R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":5})",
         true, with([](auto &r) { r.updatedAtMs = 0; })},
        {"time not a number", R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"4x"})",
         true, with([](auto &r) { r.updatedAtMs = 0; })},
        {"negative time", R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"-9"})",
         true, with([](auto &r) { r.updatedAtMs = -9; })},
        {"no pid", R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","updatedAtMs":"42"})", true,
         with([](auto &r) { r.pid = 0; })},
        {"fractional pid", R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7.5,"updatedAtMs":"42"})",
         true, with([](auto &r) { r.pid = 0; })},
        {"pid as text", R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":"7","updatedAtMs":"42"})",
         true, with([](auto &r) { r.pid = 0; })},
        {"other members ignored",
         R"({"x":[1],"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"42"})", true,
         sample},
        {"no base URL", R"({"authToken":"t","ownerId":"o","pid":7,"updatedAtMs":"42"})", false,
         with([](auto &r) { r.baseUrl.clear(); })},
        {"token of another type", R"({"authToken":1,"baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"42"})",
         false, with([](auto &r) { r.authToken.clear(); })},
    };
    const QString file = path("state/current-editor.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, c.bytes);
        EditorDiscoveryRecord record;
        EXPECT_EQ(readDiscoveryFile(&record), c.valid);
        // The fields are filled also when the record is not valid.
        EXPECT_EQ(record, c.record);
    }

    // Empty bytes, cut-off JSON, a top-level array and a bare string are each refused.
    for (const QByteArray &bytes : {QByteArray(), QByteArray(R"({"ownerId":)"), QByteArray("[]"), QByteArray("\"o\"")}) {
        SCOPED_TRACE(bytes.constData());
        writeBytes(file, bytes);
        EditorDiscoveryRecord record;
        EXPECT_FALSE(readDiscoveryFile(&record));
    }
    // A file that no longer exists reads as false as well.
    QFile::remove(file);
    EditorDiscoveryRecord record;
    EXPECT_FALSE(readDiscoveryFile(&record));
}

TEST_F(DiscoveryFile, OnlyARegularFileIsRead)
{
    // Whatever stands at the file's place (a named pipe would hold a reader in its open until
    // somebody writes) reads as no editor, at once.
    ASSERT_TRUE(QDir().mkpath(path("special")));
    // The special files live in their own folder, apart from the state folder, so that links can
    // point at them.
    SpecialFiles special(path("special"));
    ASSERT_TRUE(special.ok());
    PipeWatch watch(special.fifo);
    const QString file = path("state/current-editor.json");
    ASSERT_TRUE(writeDiscoveryFile(sampleRecord()));
    // Each target is reached through a link at the record's place: a pipe, a link to a pipe, a
    // socket and a device. Each read returns false and leaves the record default, unlike the
    // parsed but invalid cases above, whose fields are filled.
    for (const QString &target : {special.fifo, special.fifoLink, special.socket, special.device}) {
        SCOPED_TRACE(target.toStdString());
        // This remove succeeds only if the previous round's link is still there, which also checks
        // that removeDiscoveryFileIfOwned left it. On the first round it removes the record
        // written above.
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::link(target, file));
        EditorDiscoveryRecord record;
        EXPECT_FALSE(readDiscoveryFile(&record));
        EXPECT_EQ(record, EditorDiscoveryRecord());
        // The editor's stop leaves such a file alone.
        EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("o")));
    }
    ASSERT_TRUE(QFile::remove(file));
    // A pipe made at the path itself, with no link in between, covers a special file that is
    // reached without following any link.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    PipeWatch atTheFile(file);
    EditorDiscoveryRecord record;
    EXPECT_FALSE(readDiscoveryFile(&record));
    // The counts of both watches are checked: the pipe reached through links and the pipe at the
    // path.
    EXPECT_EQ(watch.releases() + atTheFile.releases(), 0);

    // A link to a regular file is read through.
    ASSERT_TRUE(QFile::remove(file));
    // The linked file holds the sample bytes and belongs to this user, so the read through the
    // link succeeds and gives sampleRecord.
    writeBytes(path("special/record.json"), R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"42"})");
    ASSERT_TRUE(QFile::link(path("special/record.json"), file));
    ASSERT_TRUE(readDiscoveryFile(&record));
    EXPECT_EQ(record, sampleRecord());
}

TEST_F(DiscoveryFile, AFileLargerThanAnyRecordIsNotRead)
{
    const QString file = path("state/current-editor.json");
    // Padding the record with spaces up to exactly kMaxDiscoveryFileBytes is accepted, and one
    // byte more is refused. For a record of N bytes, kMaxDiscoveryFileBytes - N spaces bring the
    // total to exactly the limit.
    const QByteArray record = R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"42"})";
    // White space after the object is still JSON: only the size decides.
    writeBytes(file, record + QByteArray(kMaxDiscoveryFileBytes - record.size(), ' '));
    EditorDiscoveryRecord back;
    EXPECT_TRUE(readDiscoveryFile(&back));
    writeBytes(file, record + QByteArray(kMaxDiscoveryFileBytes - record.size() + 1, ' '));
    EXPECT_FALSE(readDiscoveryFile(&back));
}

TEST_F(DiscoveryFile, TheStateFolderFromTheEnvironmentOrTheUsersDataFolder)
{
    // With root as the working directory, relative values resolve under it; "./x/../state//" is
    // cleaned to root/state.
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    struct Case
    {
        const char *variable;
        QString directory;
    };
    // An empty variable counts as unset, so the folder falls back to a path under XDG_DATA_HOME.
    // Each case also checks that the folder was created and that the file name is appended to it.
    const Case cases[] = {
        {"state", path("state")},
        {"./x/../state//", path("state")},
        {"deep/er", path("deep/er")},
        {"", path("data/Varnek/Zentrel Editor/mcp")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable);
        qputenv("ZENTREL_MCP_STATE_DIR", c.variable);
        EXPECT_EQ(mcpStateDirectory(), c.directory);
        EXPECT_TRUE(QFileInfo(c.directory).isDir());
        EXPECT_EQ(discoveryFilePath(), c.directory + QStringLiteral("/current-editor.json"));
    }
    qunsetenv("ZENTREL_MCP_STATE_DIR");
    EXPECT_EQ(mcpStateDirectory(), path("data/Varnek/Zentrel Editor/mcp"));
    // Every level of the fallback path is private, including data, which SetUp did not create.
    // These are the modes left by the empty-variable case above.
    for (const char *level : {"data", "data/Varnek", "data/Varnek/Zentrel Editor", "data/Varnek/Zentrel Editor/mcp"})
        EXPECT_EQ(modeOf(path(QString::fromLatin1(level))), 0700) << level;
}

TEST_F(DiscoveryFile, RemovesOnlyItsOwnRecord)
{
    const QString file = path("state/current-editor.json");
    // No file: nothing to do.
    EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("o")));

    // A second editor wrote its record since: the first one's stop leaves it.
    EditorDiscoveryRecord second = sampleRecord();
    // The file now belongs to a different owner id, so a stop by "o" must keep it.
    second.ownerId = QStringLiteral("second");
    ASSERT_TRUE(writeDiscoveryFile(second));
    // Leaving another owner's record counts as success, so the call returns true. The owner
    // comparison is case sensitive: "SECOND" does not match "second".
    EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("o")));
    EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("SECOND")));
    EXPECT_TRUE(QFileInfo::exists(file));

    // Something that is no record is left alone too.
    writeBytes(file, "{\"ownerId\":\"second\"}");
    // The object names the matching owner but is not a valid record, so it is kept.
    EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("second")));
    EXPECT_TRUE(QFileInfo::exists(file));

    ASSERT_TRUE(writeDiscoveryFile(second));
    // Only a valid record whose owner id matches exactly is deleted.
    EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("second")));
    EXPECT_FALSE(QFileInfo::exists(file));
    // Deleted by hand, or already removed: still true.
    EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("second")));
}

// These are the bytes writeDiscoveryFile produces for sampleRecord, shared by the tests below.
constexpr char kSampleBytes[] = R"({"authToken":"t","baseUrl":"http://127.0.0.1:5","ownerId":"o","pid":7,"updatedAtMs":"42"})";

// Another user of a shared state folder plants current-editor.json as a link to one of this user's
// files (or to where one would be made). The record never goes through the link: the link itself is
// replaced, and its target keeps its bytes or is never made.
TEST_F(DiscoveryFile, NeverWritesThroughALink)
{
    // victim exists with known bytes and missing does not exist, so a dangling link is covered as
    // well.
    const QString victim = path("victim/notes.txt");
    const QString missing = path("victim/made-by-the-editor.txt");
    writeBytes(victim, "precious");
    const QString file = path("state/current-editor.json");
    for (const QString &target : {victim, missing}) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_TRUE(QDir().mkpath(path("state")));
        // There is no assert because the first round has no file yet; later rounds remove the
        // record the previous write made.
        QFile::remove(file);
        ASSERT_TRUE(QFile::link(target, file));
        // The write succeeds despite the link. Afterwards the place holds a regular 0600 file with
        // the sample bytes, and neither target has changed.
        EXPECT_TRUE(writeDiscoveryFile(sampleRecord()));
        EXPECT_EQ(readBytes(victim), QByteArray("precious"));
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_FALSE(QFileInfo(file).isSymLink());
        EXPECT_EQ(readBytes(file), QByteArray(kSampleBytes));
        EXPECT_EQ(modeOf(file), 0600);
    }

    // Removing the record never reads through a link either, nor waits on a named pipe: only this
    // user's own regular file is looked at, anything else in its place is left alone.
    writeBytes(path("elsewhere/own.json"), kSampleBytes);
    QFile::remove(file);
    // The linked file holds a valid record owned by "o", so only the refusal to follow links keeps
    // it from being removed.
    ASSERT_TRUE(QFile::link(path("elsewhere/own.json"), file));
    EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("o")));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_EQ(readBytes(path("elsewhere/own.json")), QByteArray(kSampleBytes));
    QFile::remove(file);
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    {
        // The watch is scoped so that it ends before the final check that the pipe still exists.
        PipeWatch watch(file);
        EXPECT_TRUE(removeDiscoveryFileIfOwned(QStringLiteral("o")));
        EXPECT_EQ(watch.releases(), 0);
    }
    EXPECT_TRUE(QFileInfo::exists(file));
}

// A state folder that other users can change is refused, unless it is sticky (as /tmp is) and the
// file in it, if there is one, is this user's own.
TEST_F(DiscoveryFile, AFolderOthersCanChangeIsRefusedUnlessStickyAndTheFileIsOwn)
{
    // The uid that planted files are handed to. Changing ownership needs privilege, so a case that
    // cannot do it is skipped.
    constexpr uid_t kOtherUser = 65534;
    struct Case
    {
        const char *name;
        int mode;
        bool othersFile;
        bool written;
    };
    const Case cases[] = {
        {"every user may write", 0777, false, false},
        {"the group may write", 0770, false, false},
        {"sticky, no file yet", 01777, false, true},
        {"sticky, this user's file", 01777, false, true},
        {"sticky, another user's file", 01777, true, false},
        {"private", 0700, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, named after it with spaces turned into dashes, so no case
        // sees another's files.
        const QString folder = path(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QString file = folder + QStringLiteral("/current-editor.json");
        ASSERT_TRUE(QDir().mkpath(folder));
        // The folder is made first, as 0755 under the fixture's umask, and then set to the case's
        // mode. Because it already exists, the writer keeps that mode rather than setting its own.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.mode)), 0);
        setStateDir(folder);
        // Both "user's file" cases plant a file, but only the other-user case then hands it over.
        if (c.othersFile || QByteArray(c.name).endsWith("user's file")) {
            writeBytes(file, "{\"theirs\":true}");
            if (c.othersFile && ::chown(QFile::encodeName(file).constData(), kOtherUser, kOtherUser) != 0) {
                std::printf("skipped: giving a file to another user needs the right to\n");
                // Without the right to change owners, the case is skipped with a printed note
                // instead of failing.
                continue;
            }
        }
        // For cases with no file this is "<unreadable>", so an unchanged value after a refusal
        // shows that nothing was created.
        const QByteArray before = readBytes(file);
        QString error;
        // On refusal the reason must contain the folder path; on success it must not.
        EXPECT_EQ(writeDiscoveryFile(sampleRecord(), &error), c.written);
        // The reason names the folder, for the diagnostics.
        EXPECT_EQ(error.contains(folder), !c.written) << error.toStdString();
        EXPECT_EQ(readBytes(file), c.written ? QByteArray(kSampleBytes) : before);
        // A refused write leaves the folder as it was: empty, or holding only the other user's
        // file.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                  c.written || c.othersFile ? 1 : 0);
    }
}

// A reader takes a record only where the writer would have written it, and only one that nobody but
// this user can have written: in a shared folder another user's record would otherwise get the
// token and the AI's edits sent to their own listener. Whatever is refused reads as no editor, with
// a reason naming the folder or the file; a missing file has no reason.
TEST_F(DiscoveryFile, AReaderTakesOnlyThisUsersOwnRecordFromAFolderTheWriterAccepts)
{
    constexpr uid_t kOtherUser = 65534;
    // Says where the record is: the file itself, or a link at the record's place to a file
    // elsewhere, or nothing. The two link kinds differ only in whose ownership the case changes.
    enum class Place { File, LinkToOwnFile, OwnLinkToFile, Nothing };
    struct Case
    {
        const char *name;
        int folderMode;
        Place place;
        bool othersOwn; // the file (or the link, for LinkToOwnFile) belongs to another user
        int fileMode;
        const char *refusedFor; // empty: read; nullptr: neither read nor refused
    };
    // Ownership alone decides several cases: another user's link to an own file is refused, and so
    // is an own link to another user's file. A writable-by-others mode is refused on the folder
    // (0777, 0770) or on the file (0622), but an absent file is never refused, even in a 0777
    // folder.
    const Case cases[] = {
        {"private folder, own file", 0700, Place::File, false, 0600, ""},
        {"sticky folder, own file", 01777, Place::File, false, 0600, ""},
        {"own link to an own file", 0700, Place::OwnLinkToFile, false, 0600, ""},
        {"sticky folder, another user's file", 01777, Place::File, true, 0600, "belongs to another user"},
        {"private folder, another user's file", 0700, Place::File, true, 0600, "belongs to another user"},
        {"another user's link to an own file", 01777, Place::LinkToOwnFile, true, 0600, "belongs to another user"},
        {"own link to another user's file", 0700, Place::OwnLinkToFile, true, 0600, "leads to a file of another user"},
        {"every user may write the folder", 0777, Place::File, false, 0600, "can be changed by other users"},
        {"the group may write the folder", 0770, Place::File, false, 0600, "can be changed by other users"},
        {"other users may write the file", 0700, Place::File, false, 0622, "can be written by other users"},
        {"nothing in a folder others may change", 0777, Place::Nothing, false, 0600, nullptr},
    };
    const QByteArray bytes(kSampleBytes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QString file = folder + QStringLiteral("/current-editor.json");
        // The target lies in a sibling folder outside the state folder, so links cross folders.
        const QString elsewhere = folder + QStringLiteral("-target/record.json");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = c.place == Place::File ? file : elsewhere;
        if (c.place != Place::Nothing) {
            writeBytes(target, bytes);
            // The file mode is set explicitly because writeBytes leaves the umask default of 0644.
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode_t(c.fileMode)), 0);
            if (c.place != Place::File)
                ASSERT_TRUE(QFile::link(elsewhere, file));
        }
        // The folder mode is set only after the file and link have been made in it.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(c.folderMode)), 0);
        if (c.othersOwn) {
            // For LinkToOwnFile the link itself is given away, otherwise the file it leads to.
            // lchown changes a link's own owner rather than its target's, and acts like chown on a
            // regular file.
            const QByteArray given = QFile::encodeName(c.place == Place::LinkToOwnFile ? file : target);
            if (::lchown(given.constData(), kOtherUser, kOtherUser) != 0) {
                std::printf("skipped: giving a file to another user needs the right to\n");
                continue;
            }
        }
        setStateDir(folder);
        EditorDiscoveryRecord record;
        // Starting the refusal with text shows that the reader clears it both on success and for a
        // missing file.
        QString refusal = QStringLiteral("left from before");
        const bool read = readDiscoveryFile(&record, &refusal);
        if (c.refusedFor && !*c.refusedFor) {
            EXPECT_TRUE(read);
            EXPECT_EQ(record, sampleRecord());
            EXPECT_EQ(refusal, QString());
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(record, EditorDiscoveryRecord());
        if (!c.refusedFor) {
            EXPECT_EQ(refusal, QString());
            continue;
        }
        EXPECT_TRUE(refusal.contains(QLatin1String(c.refusedFor))) << refusal.toStdString();
        // Refusals about the folder's mode must name the folder; all other refusals must name the
        // file.
        const QString named = QByteArray(c.refusedFor).startsWith("can be changed") ? folder : file;
        EXPECT_TRUE(refusal.contains(named)) << refusal.toStdString();
    }
}

TEST_F(DiscoveryFile, AReaderNeverSeesAHalfWrittenFile)
{
    EditorDiscoveryRecord first = sampleRecord();
    EditorDiscoveryRecord second = sampleRecord();
    // The second record is much longer and carries a 4096-character token. A read that caught a
    // partly replaced file would get invalid JSON or a mix matching neither record.
    second.ownerId = QStringLiteral("a much longer owner id than the first, so that a torn file shows");
    second.authToken = QString(4096, QLatin1Char('k'));
    ASSERT_TRUE(writeDiscoveryFile(first));

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        // At least a few reads even if the writer is done before this thread runs.
        while (writing.load() || reads.load() < 20) {
            EditorDiscoveryRecord record;
            // A failed read and a record equal to neither one both count as a failure.
            if (!readDiscoveryFile(&record) || !(record == first || record == second))
                ++failures;
            ++reads;
        }
    });
    bool allWritten = true;
    for (int i = 0; i < 100; ++i)
        allWritten = writeDiscoveryFile(i % 2 ? first : second) && allWritten;
    // Clearing the flag lets the reader stop once it has also made at least 20 reads.
    writing = false;
    reader.join();
    EXPECT_TRUE(allWritten);
    EXPECT_EQ(failures.load(), 0) << "of " << reads.load() << " reads";
}

TEST(LoopbackBaseUrl, OnlyTheLoopbackAddressWithAPort)
{
    struct Case
    {
        const char *text;
        bool loopback;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5", true},
        {"http://127.0.0.1:1", true},
        {"http://127.0.0.1:65535", true},
        {"http://localhost:5", false},
        {"https://127.0.0.1:5", false},
        {"HTTP://127.0.0.1:5", false},
        {"http://127.0.0.1", false},
        {"http://127.0.0.1:", false},
        {"http://127.0.0.1:0", false},
        {"http://127.0.0.1:05", false},
        {"http://127.0.0.1:65536", false},
        {"http://127.0.0.1:70000", false},
        {"http://127.0.0.1:123456", false},
        {"http://127.0.0.1:5/", false},
        {"http://127.0.0.1:5/x", false},
        {"http://127.0.0.1:5?x", false},
        {"http://127.0.0.1:5#x", false},
        {"http://127.0.0.1:+5", false},
        {"http://127.0.0.1:5 ", false},
        {" http://127.0.0.1:5", false},
        {"http://u@127.0.0.1:5", false},
        {"http://127.0.0.1:5@evil.example:80", false},
        {"http://127.0.0.10:5", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isLoopbackBaseUrl(QString::fromLatin1(c.text)), c.loopback);
    }
    // Digits of other scripts are no port.
    EXPECT_FALSE(isLoopbackBaseUrl(QStringLiteral("http://127.0.0.1:\u0665")));
}

} // namespace discoveryfile_test
