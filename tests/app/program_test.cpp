// The built zentrel-editor program on a bad command line: the error on standard error, exit
// status 2, and nothing written to the settings or data folders (no window was made, no
// telemetry recorded).

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef ZT_EDITOR_EXE
#error "ZT_EDITOR_EXE must name the built program"
#endif

namespace {

struct ProgramRun
{
    // A status of -1 marks a run that timed out or did not end with a normal exit.
    int status = -1;
    QByteArray standardError;
    QByteArray standardOutput;
    // Because the listing happens before the temporary folder is deleted on return, the paths name
    // files that no longer exist once the run is handed back.
    QStringList filesWritten; // under the temporary home
};

ProgramRun runProgram(const QStringList &arguments)
{
    ProgramRun run;
    QTemporaryDir home;
    // Home, the XDG config, data, cache and state folders, and the runtime folder all point inside
    // one fresh temporary folder, so anything the program writes can be found there. The offscreen
    // platform lets it start without a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(name), home.path() + QLatin1Char('/') + QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    process.start(QStringLiteral(ZT_EDITOR_EXE), arguments);
    // After 60 s the process is killed, and the run comes back with status -1 and no output, which
    // fails the status check.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash counts as -1, not as its exit code.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardError = process.readAllStandardError();
    run.standardOutput = process.readAllStandardOutput();
    // Hidden files and files in subfolders are included.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        run.filesWritten << files.next();
    return run;
}

TEST(EditorProgram, BadCatalogOptionEndsWithStatusTwoBeforeAnyWindow)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        const char *errorStart;
    };
    // Only the start of the error is compared, so the missing-file message may go on past the
    // given text.
    const Case cases[] = {
        {"missing catalog file", {"--nrpndb", "/nonexistent/folder/ccnrpn.db"}, "Cannot load parameter database"},
        {"option without its value", {"--nrpndb"}, "--nrpndb requires a database path."},
        {"empty value", {"--nrpndb="}, "--nrpndb requires a non-empty database path."},
        {"option given twice", {"--nrpndb=/a.db", "--nrpndb=/b.db"}, "--nrpndb may only be specified once."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.standardOutput.isEmpty());
        // An ASSERT here ends the test, so the line checks never run on an empty error.
        ASSERT_FALSE(run.standardError.isEmpty());
        EXPECT_TRUE(run.standardError.endsWith('\n'));
        EXPECT_EQ(run.standardError.count('\n'), 1) << "one line: " << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.startsWith(c.errorStart)) << run.standardError.toStdString();
        EXPECT_TRUE(run.filesWritten.isEmpty()) << run.filesWritten.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
