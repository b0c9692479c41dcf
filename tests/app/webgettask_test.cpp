// The download task against the fake web host on 127.0.0.1 (plain and TLS with the test CA):
// answers and statuses, the headers it sends, cancelling, release-asset mode (rate-limit retry, the
// 403 log line, Last-Modified), the size limit, progress, certificates, redirects and time-outs.

#include "app/serviceaddresses.h"
#include "app/webgettask.h"

#include "webhost/fakewebhost.h"

#include <QEventLoop>
#include <QMutex>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace app_test::file_webgettask_test {
namespace {

using zttest::FakeWebHost;
using zttest::WebAnswer;
using zttest::WebRequest;

constexpr int kBoundMs = 60000; // an upper bound only; every wait ends on its condition
// 64 MiB, that is 64 × 1024 × 1024 bytes, used as the size limit in the size tests.
constexpr qint64 k64MiB = 67108864;

// Everything a run observed. maxima and progress keep each signal value in the order it arrived.
struct Outcome
{
    bool finished = false;
    int error = -1;
    QByteArray data;
    bool upToDate = false;
    QByteArray lastModified;
    std::vector<int> maxima;
    std::vector<int> progress;
};

// Starts the task and processes events until it has finished; `onProgress` runs on this thread for
// each progress value as it arrives.
Outcome runTask(WebGetTask &task, const std::function<void(int)> &onProgress = {})
{
    Outcome outcome;
    // The connections belong to this local object, which is destroyed when the function returns.
    // That disconnects the lambdas, which capture locals by reference, before any later signal
    // could reach them.
    QObject context;
    QEventLoop loop;
    QObject::connect(&task, &WebGetTask::progressMaximumChanged, &context,
                     [&outcome](int maximum) { outcome.maxima.push_back(maximum); });
    QObject::connect(&task, &WebGetTask::progressChanged, &context, [&outcome, &onProgress](int value) {
        outcome.progress.push_back(value);
        if (onProgress)
            onProgress(value);
    });
    QObject::connect(&task, &WebGetTask::finished, &context, [&outcome, &loop] {
        outcome.finished = true;
        loop.quit();
    });
    // If finished never comes, the bound quits the loop and outcome.finished stays false, so the
    // test fails instead of hanging.
    QTimer::singleShot(kBoundMs, &loop, &QEventLoop::quit);
    task.start();
    loop.exec();
    // The results are read only after waitForDone, so they are the task's final values.
    task.waitForDone();
    outcome.error = task.error();
    outcome.data = task.data();
    outcome.upToDate = task.upToDate();
    outcome.lastModified = task.lastModified();
    return outcome;
}

// name picks the host part of the address: tests pass "localhost" to check a certificate by host
// name instead of by address.
QUrl urlOf(const FakeWebHost &host, const std::string &path, const std::string &name = "127.0.0.1")
{
    return QUrl(QString::fromStdString(host.url(path, name)));
}

QByteArray patternBytes(qint64 length)
{
    // The bytes the fake host sends for a patternLength answer, starting at offset 0, used to
    // check a large body exactly.
    return QByteArray::fromStdString(zttest::webPatternBytes(0, uint64_t(length)));
}

WebAnswer answerWith(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    WebAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

// Collects the warning lines of the debug log, from any thread, while it lives.
class LogCapture
{
public:
    // Clears the lines shared with any earlier capture and installs the handler. The destructor
    // puts back the handler that was in place before.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const
    {
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }

private:
    // Guarded by the mutex because messages may come from the task's own thread while the test
    // thread reads lines().
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        QMutexLocker lock(&s_mutex);
        if (type == QtWarningMsg)
            s_lines << text;
    }
    // The handler is a plain function pointer and cannot reach an instance, so the lines live in
    // statics. Only one capture should be alive at a time.
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST(WebGetTask, AnswersStatusesAndTheHeadersSent)
{
    struct Case
    {
        const char *name;
        WebAnswer answer;
        int error;
        QByteArray data;
    };
    // The host compresses this 5003-byte body, and the task must return it inflated.
    WebAnswer gzip = answerWith(200, std::string(5000, 'z') + "end");
    gzip.gzip = true;
    // An answer outside 2xx makes the status itself the error code and leaves the data empty. A
    // 302 with no Location is treated as the final answer, with error 302.
    const Case cases[] = {
        {"ok", answerWith(200, std::string("firmware bytes\0\x01", 16)), 0, QByteArray("firmware bytes\0\x01", 16)},
        {"not found", answerWith(404, "missing"), 404, QByteArray()},
        {"server error", answerWith(500, "oops"), 500, QByteArray()},
        {"no content", answerWith(204, ""), 0, QByteArray()},
        {"gzip inflated", gzip, 0, QByteArray(5000, 'z') + "end"},
        {"3xx without Location is final", answerWith(302, "moved?"), 302, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebHost host;
        ASSERT_TRUE(host.isRunning());
        host.answer("/fw.vfw", c.answer);
        WebGetTask task(urlOf(host, "/fw.vfw"));
        const Outcome outcome = runTask(task);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.data, c.data);
        EXPECT_FALSE(outcome.upToDate);
        const std::vector<WebRequest> requests = host.requests();
        ASSERT_EQ(requests.size(), 1u);
        // These headers are checked for every case, whatever status it answers with.
        EXPECT_EQ(requests[0].header("User-Agent"), "Zentrel Editor/1.17.0 ['Varnek'] Windows");
        EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip, deflate");
        EXPECT_FALSE(requests[0].hasHeader("Cache-Control")) << "only release downloads ask for a fresh copy";
    }
}

TEST(WebGetTask, ReleaseAssetModeAsksForAFreshCopy)
{
    FakeWebHost host;
    // With release-asset mode set, the task also sends Cache-Control: no-cache, while the
    // User-Agent stays the same.
    host.answer("/ccnrpn.db", answerWith(200, "db"));
    WebGetTask task(urlOf(host, "/ccnrpn.db"));
    task.setReleaseAsset(true);
    EXPECT_EQ(runTask(task).error, 0);
    ASSERT_EQ(host.requestCount(), 1);
    EXPECT_EQ(host.requests()[0].header("Cache-Control"), "no-cache");
    EXPECT_EQ(host.requests()[0].header("User-Agent"), "Zentrel Editor/1.17.0 ['Varnek'] Windows");
}

TEST(WebGetTask, TheRequestTargetKeepsTheAddressEncoding)
{
    FakeWebHost host;
    // Percent escapes, '+' and commas in both path and query must reach the host exactly as
    // written, with nothing decoded or re-encoded.
    WebGetTask task(QUrl(QString::fromStdString(host.url("/a%20b/c%2Bd,e?x=1+2&y=%2F&z=a,b"))));
    runTask(task);
    ASSERT_EQ(host.requestCount(), 1);
    EXPECT_EQ(host.requests()[0].target, "/a%20b/c%2Bd,e?x=1+2&y=%2F&z=a,b");

    FakeWebHost bare;
    bare.answer("/", answerWith(200, "root"));
    WebGetTask root(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(bare.port())));
    EXPECT_EQ(runTask(root).data, QByteArray("root")) << "an address without a path asks for /";
}

TEST(WebGetTask, ARefusedConnectionIsError2)
{
    // The host is destroyed at the end of this block, so nothing listens on the port and the
    // connection is refused, which the task reports as error 2.
    int port = 0;
    {
        FakeWebHost closed;
        port = closed.port();
    }
    WebGetTask task(QUrl(QStringLiteral("http://127.0.0.1:%1/fw.vfw").arg(port)));
    const Outcome outcome = runTask(task);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.error, 2);
    EXPECT_TRUE(outcome.data.isEmpty());
}

TEST(WebGetTask, AnAddressThatIsNoWebAddressIsError1)
{
    // An ftp address, a bare relative name and an empty address all count as no web address and
    // give error 1.
    for (const char *address : {"ftp://127.0.0.1/fw.vfw", "fw.vfw", ""}) {
        SCOPED_TRACE(address);
        WebGetTask task{QUrl(QString::fromLatin1(address))};
        EXPECT_EQ(runTask(task).error, 1);
    }
}

TEST(WebGetTask, CancelledBeforeItStartsItSendsNothing)
{
    FakeWebHost host;
    host.answer("/fw.vfw", answerWith(200, "bytes"));
    WebGetTask task(urlOf(host, "/fw.vfw"));
    // A cancel before start still emits finished, with kCancelled, and no request reaches the
    // host.
    task.cancel();
    const Outcome outcome = runTask(task);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.error, WebGetTask::kCancelled);
    EXPECT_TRUE(outcome.data.isEmpty());
    EXPECT_EQ(host.requestCount(), 0);
}

TEST(WebGetTask, CancelWhileTheServerHoldsItsAnswerEndsTheTransfer)
{
    FakeWebHost host;
    WebAnswer held = answerWith(200, "late bytes");
    held.holdBeforeAnswer = true;
    host.answer("/fw.vfw", held);
    // No callback comes while the answer is held, and the read time-out is far off: only the
    // cancel itself can end the wait.
    const WebGetTimeouts saved = webGetTimeouts(false);
    // The timeouts for downloads without a size limit are raised to ten minutes and put back at
    // the end, so that only the cancel can finish the task in time.
    setWebGetTimeouts(false, {std::chrono::minutes(10), std::chrono::minutes(10), std::chrono::minutes(10)});
    WebGetTask task(urlOf(host, "/fw.vfw"));
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&task, &WebGetTask::finished, &loop, [&finished, &loop] {
        finished = true;
        loop.quit();
    });
    // The thread waits until the host has seen the request, then queues cancel onto the task's
    // thread, so the cancel lands while the answer is held.
    std::thread canceller([&host, &task] {
        if (host.waitForRequests(1))
            QMetaObject::invokeMethod(&task, &WebGetTask::cancel, Qt::QueuedConnection);
    });
    QTimer::singleShot(kBoundMs, &loop, &QEventLoop::quit);
    task.start();
    loop.exec();
    canceller.join();
    EXPECT_TRUE(finished) << "the task still waited for the held answer";
    host.release(); // lets a task that did not stop end, so that the test ends
    task.waitForDone();
    // Puts back the saved timeouts so that later tests see the defaults.
    setWebGetTimeouts(false, saved);
    EXPECT_EQ(task.error(), WebGetTask::kCancelled);
    EXPECT_TRUE(task.data().isEmpty());
}

TEST(WebGetTask, CancelDuringTheBodyKeepsItsCode)
{
    FakeWebHost host;
    WebAnswer paused;
    // A 1 MiB body is paused after 8192 bytes. The first nonzero progress cancels, then releases
    // the host so it can finish sending. The data stays empty and the last progress is below 1
    // MiB.
    paused.patternLength = 1 << 20;
    paused.pauseAfterBytes = 8192;
    host.answer("/fw.vfw", paused);
    WebGetTask task(urlOf(host, "/fw.vfw"));
    bool cancelled = false;
    const Outcome outcome = runTask(task, [&](int value) {
        if (value > 0 && !cancelled) {
            cancelled = true;
            task.cancel();
            host.release();
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(outcome.error, WebGetTask::kCancelled);
    EXPECT_TRUE(outcome.data.isEmpty());
    EXPECT_LT(outcome.progress.back(), 1 << 20);
}

TEST(WebGetTask, RateLimitedForbiddenAnswersAreRetriedOnceInReleaseMode)
{
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case
    {
        const char *name;
        bool releaseAsset;
        Headers headers;
        int requests;
    };
    // In release mode, a 403 with X-RateLimit-Remaining 0 and no Retry-After is asked again once,
    // making two requests. Retry-After, a remaining count above 0, no header, or a download
    // outside release mode keep it to one request. The error stays 403 either way.
    const Case cases[] = {
        {"rate limited", true, {{"X-RateLimit-Remaining", "0"}}, 2},
        {"rate limited with Retry-After", true, {{"X-RateLimit-Remaining", "0"}, {"Retry-After", "60"}}, 1},
        {"requests remaining", true, {{"X-RateLimit-Remaining", "1"}}, 1},
        {"no rate-limit header", true, {}, 1},
        {"not a release download", false, {{"X-RateLimit-Remaining", "0"}}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebHost host;
        host.answer("/ccnrpn.db", answerWith(403, "rate limit", c.headers));
        WebGetTask task(urlOf(host, "/ccnrpn.db"));
        task.setReleaseAsset(c.releaseAsset);
        const Outcome outcome = runTask(task);
        EXPECT_EQ(outcome.error, 403);
        EXPECT_TRUE(outcome.data.isEmpty());
        EXPECT_EQ(host.requestCount("/ccnrpn.db"), c.requests);
    }

    // The second answer replaces the first.
    FakeWebHost host;
    WebAnswer limited = answerWith(403, "rate limit", {{"X-RateLimit-Remaining", "0"}});
    // times = 1 lets the 403 answer serve a single request, so the retry gets the 200 answer
    // registered next.
    limited.times = 1;
    host.answer("/ccnrpn.db", limited);
    host.answer("/ccnrpn.db", answerWith(200, "catalog"));
    WebGetTask task(urlOf(host, "/ccnrpn.db"));
    task.setReleaseAsset(true);
    const Outcome outcome = runTask(task);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.data, QByteArray("catalog"));
    EXPECT_EQ(host.requestCount("/ccnrpn.db"), 2);
}

TEST(WebGetTask, AForbiddenReleaseAnswerIsLoggedWithTheHostThatAnswered)
{
    FakeWebHost first;
    FakeWebHost second;
    // The first host redirects to the second under the name localhost, so the log must name the
    // host that answered, not the one first asked.
    first.answer("/releases/latest/download/ccnrpn.db",
                 answerWith(302, "", {{"Location", second.url("/storage/ccnrpn.db", "localhost")}}));
    second.answer("/storage/ccnrpn.db", answerWith(403, "denied",
                                                   {{"X-RateLimit-Remaining", "0"},
                                                    {"Retry-After", "30"},
                                                    {"X-GitHub-Request-Id", "GH-1"},
                                                    {"X-Ms-Error-Code", std::string(200, 'E')}}));
    // Outside release mode no 403 line is logged, even for the same answers.
    for (bool releaseAsset : {true, false}) {
        SCOPED_TRACE(releaseAsset ? "release download" : "other download");
        LogCapture log;
        WebGetTask task(urlOf(first, "/releases/latest/download/ccnrpn.db"));
        task.setReleaseAsset(releaseAsset);
        EXPECT_EQ(runTask(task).error, 403);
        QStringList forbidden;
        for (const QString &line : log.lines()) {
            if (line.startsWith(QLatin1String("Catalog download HTTP 403 from")))
                forbidden << line;
        }
        if (!releaseAsset) {
            EXPECT_TRUE(forbidden.isEmpty());
            continue;
        }
        ASSERT_EQ(forbidden.size(), 1) << "Retry-After: no second request";
        // Request ID GH-1 is quoted as sent, the missing storage request ID appears as an empty
        // string, and the 200-character error code is cut to 128 characters.
        EXPECT_EQ(forbidden[0], QStringLiteral("Catalog download HTTP 403 from \"localhost\" request ID \"GH-1\" "
                                               "storage request ID \"\" storage error \"%1\"")
                                    .arg(QString(128, QLatin1Char('E'))));
    }
}

TEST(WebGetTask, TheSizeLimitHoldsForAnnouncedAndReceivedBytes)
{
    struct Case
    {
        const char *name;
        uint64_t length;
        bool chunked;
        qint64 maxSize;
        int error;
    };
    // An announced length is checked before the body: 64 MiB + 1 gives error 7 and exactly 64 MiB
    // passes. Without an announced length, the received count decides: 300000 bytes against a
    // limit of 200000 gives 7, and exactly 200000 passes.
    const Case cases[] = {
        {"announced one byte over", uint64_t(k64MiB) + 1, false, k64MiB, 7},
        {"exactly the limit", uint64_t(k64MiB), false, k64MiB, 0},
        {"received over, not announced", 300000, true, 200000, 7},
        {"received within, not announced", 200000, true, 200000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebHost host;
        WebAnswer large;
        large.patternLength = c.length;
        large.chunked = c.chunked;
        host.answer("/ccnrpn.db", large);
        WebGetTask task(urlOf(host, "/ccnrpn.db"));
        task.setReleaseAsset(true);
        task.setMaxSize(c.maxSize);
        const Outcome outcome = runTask(task);
        EXPECT_EQ(outcome.error, c.error);
        if (c.error != 0) {
            EXPECT_TRUE(outcome.data.isEmpty());
        } else {
            EXPECT_EQ(outcome.data.size(), qint64(c.length));
            EXPECT_TRUE(outcome.data == patternBytes(qint64(c.length)));
        }
        // The announced refusal happens at the first progress call, after its signals: one maximum
        // equal to the length, then progress 0 and one positive value.
        if (!c.chunked && c.error != 0) {
            // Refused at the first progress call, after its signals.
            EXPECT_EQ(outcome.maxima, std::vector<int>{int(c.length)});
            ASSERT_EQ(outcome.progress.size(), 2u);
            EXPECT_EQ(outcome.progress[0], 0);
            EXPECT_GT(outcome.progress[1], 0);
        }
    }
}

TEST(WebGetTask, ProgressCountsTheBytesOfAnAnnouncedBody)
{
    FakeWebHost host;
    WebAnswer announced;
    announced.patternLength = 300000;
    host.answer("/fw.vfw", announced);
    WebAnswer chunked = announced;
    chunked.chunked = true;
    host.answer("/chunked.vfw", chunked);

    WebGetTask task(urlOf(host, "/fw.vfw"));
    const Outcome outcome = runTask(task);
    EXPECT_EQ(outcome.error, 0);
    // With an announced length there is exactly one maximum of 300000, and progress climbs without
    // going back, from 0 to 300000. A chunked body with no length gives no progress signals at
    // all.
    EXPECT_EQ(outcome.maxima, std::vector<int>{300000});
    ASSERT_GE(outcome.progress.size(), 2u);
    EXPECT_EQ(outcome.progress.front(), 0);
    EXPECT_EQ(outcome.progress.back(), 300000);
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));

    WebGetTask withoutLength(urlOf(host, "/chunked.vfw"));
    const Outcome unannounced = runTask(withoutLength);
    EXPECT_EQ(unannounced.error, 0);
    EXPECT_EQ(unannounced.data.size(), 300000);
    EXPECT_TRUE(unannounced.maxima.empty());
    EXPECT_TRUE(unannounced.progress.empty());
}

TEST(WebGetTask, ACopyNotNewerThanTheKnownOneIsNotDownloaded)
{
    const QByteArray header = "Wed, 01 May 2024 10:00:00 GMT";
    const QDateTime headerTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    struct Case
    {
        const char *name;
        QDateTime known;
        QByteArray lastModified;
        bool releaseAsset;
        bool upToDate;
    };
    // The copy counts as up to date when the known time is equal to or later than Last-Modified.
    // The data is then empty and the error stays 0. A null known time, an unreadable header or no
    // header means downloading. lastModified reports the raw header, and there is exactly one
    // request in every case.
    const Case cases[] = {
        {"same time", headerTime, header, true, true},
        {"known copy newer", headerTime.addSecs(1), header, true, true},
        {"server copy newer", headerTime.addSecs(-1), header, true, false},
        {"nothing known", QDateTime(), header, true, false},
        {"unreadable header", headerTime, "yesterday", true, false},
        {"no header", headerTime, QByteArray(), true, false},
        {"known time outside release mode too", headerTime, header, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebHost host;
        WebAnswer answer = answerWith(200, "catalog bytes");
        if (!c.lastModified.isEmpty())
            answer.headers.push_back({"Last-Modified", c.lastModified.toStdString()});
        host.answer("/ccnrpn.db", answer);
        WebGetTask task(urlOf(host, "/ccnrpn.db"));
        task.setReleaseAsset(c.releaseAsset);
        task.setKnownTimestamp(c.known);
        const Outcome outcome = runTask(task);
        EXPECT_EQ(outcome.error, 0);
        EXPECT_EQ(outcome.upToDate, c.upToDate);
        EXPECT_EQ(outcome.data, c.upToDate ? QByteArray() : QByteArray("catalog bytes"));
        EXPECT_EQ(outcome.lastModified, c.lastModified);
        EXPECT_EQ(host.requestCount(), 1);
    }
}

TEST(WebGetTask, CertificatesAreCheckedAgainstTheBundle)
{
    // The host certificate is signed by authority; stranger is a second CA that did not sign it.
    zttest::TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error();
    zttest::TestCertificateAuthority stranger("Other Test CA");
    ASSERT_TRUE(stranger.isValid()) << stranger.error();
    FakeWebHost host(FakeWebHost::Transport::Tls, &authority);
    ASSERT_TRUE(host.isRunning());
    host.answer("/zentrel/version/v4/", answerWith(200, "{\"news\":1}"));

    struct Case
    {
        const char *name;
        std::string bundle;
        std::string hostName;
        int error;
    };
    // A bundle from another CA gives error 10 and a bundle file that cannot be read gives 9. The
    // host name case checks the certificate against "localhost" as well as the address.
    const Case cases[] = {
        {"the test CA", authority.caCertificatePath(), "127.0.0.1", 0},
        {"the test CA by host name", authority.caCertificatePath(), "localhost", 0},
        {"another CA", stranger.caCertificatePath(), "127.0.0.1", 10},
        {"an unreadable bundle", authority.directory() + "/missing.crt", "127.0.0.1", 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // runTask takes a WebGetTask&, so the update-check task is driven through the same signals
        // and results.
        CheckForUpdatesTask task(urlOf(host, "/zentrel/version/v4/", c.hostName));
        task.setCaBundlePath(QString::fromStdString(c.bundle));
        const Outcome outcome = runTask(task);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.data, c.error == 0 ? QByteArray("{\"news\":1}") : QByteArray());
    }
}

TEST(WebGetTask, RedirectsAreFollowedHopByHop)
{
    zttest::TestCertificateAuthority authority;
    ASSERT_TRUE(authority.isValid()) << authority.error();
    FakeWebHost plain;
    FakeWebHost secure(FakeWebHost::Transport::Tls, &authority);
    FakeWebHost secureStorage(FakeWebHost::Transport::Tls, &authority);
    plain.answer("/file", answerWith(200, "plain file"));
    // "../file" resolved against /relative/start gives /file on the same plain host.
    plain.answer("/relative/start", answerWith(301, "", {{"Location", "../file"}}));
    secure.answer("/to-plain", answerWith(302, "", {{"Location", plain.url("/file")}}));
    secure.answer("/to-storage", answerWith(307, "", {{"Location", secureStorage.url("/file#part")}}));
    secure.answer("/to-ftp", answerWith(302, "", {{"Location", "ftp://127.0.0.1/file"}}));
    secureStorage.answer("/file", answerWith(200, "secure file"));

    struct Case
    {
        const char *name;
        FakeWebHost &host;
        const char *path;
        int error;
        QByteArray data;
    };
    // Going from https down to http and going to another scheme are both refused with error 6. A
    // redirect from https to another https host is followed.
    const Case cases[] = {
        {"relative location", plain, "/relative/start", 0, "plain file"},
        {"to another https host", secure, "/to-storage", 0, "secure file"},
        {"https to http refused", secure, "/to-plain", 6, QByteArray()},
        {"another scheme refused", secure, "/to-ftp", 6, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WebGetTask task(urlOf(c.host, c.path));
        task.setCaBundlePath(QString::fromStdString(authority.caCertificatePath()));
        const Outcome outcome = runTask(task);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.data, c.data);
    }
    EXPECT_EQ(plain.requestCount("/file"), 1) << "only the relative redirect reached the plain host";
    const std::vector<WebRequest> storage = secureStorage.requests();
    ASSERT_EQ(storage.size(), 1u);
    // The fragment "#part" in the Location is not sent in the request target.
    EXPECT_EQ(storage[0].target, "/file") << "the fragment stays with the client";
}

TEST(WebGetTask, TwentyRedirectsAreFollowedAndTheTwentyFirstIsError6)
{
    for (int hops : {20, 21}) {
        SCOPED_TRACE(hops);
        FakeWebHost host;
        // Builds a chain /hop/N → /hop/N-1 → … → /hop/0. With 20 hops all are followed; with 21
        // the last redirect gives error 6 and /hop/0 is never asked.
        for (int i = hops; i > 0; --i)
            host.answer("/hop/" + std::to_string(i),
                        answerWith(302, "", {{"Location", "/hop/" + std::to_string(i - 1)}}));
        host.answer("/hop/0", answerWith(200, "arrived"));
        WebGetTask task(urlOf(host, "/hop/" + std::to_string(hops)));
        const Outcome outcome = runTask(task);
        EXPECT_EQ(outcome.error, hops == 20 ? 0 : 6);
        EXPECT_EQ(outcome.data, hops == 20 ? QByteArray("arrived") : QByteArray());
        EXPECT_EQ(host.requestCount("/hop/0"), hops == 20 ? 1 : 0);
    }
}

TEST(WebGetTask, ASizeLimitedDownloadUsesTheLimitedTimeOuts)
{
    // Default timeouts: 15 s connect and read when size-limited, and 300 s connect with 5 s read
    // when not.
    EXPECT_EQ(webGetTimeouts(true).connect, std::chrono::milliseconds(15000));
    EXPECT_EQ(webGetTimeouts(true).read, std::chrono::milliseconds(15000));
    EXPECT_EQ(webGetTimeouts(false).connect, std::chrono::milliseconds(300000));
    EXPECT_EQ(webGetTimeouts(false).read, std::chrono::milliseconds(5000));

    FakeWebHost host;
    WebAnswer held = answerWith(200, "late");
    held.holdBeforeAnswer = true;
    host.answer("/ccnrpn.db", held);
    const WebGetTimeouts savedLimited = webGetTimeouts(true);
    const WebGetTimeouts savedUnlimited = webGetTimeouts(false);
    // Only the size-limited set gets a short 200 ms second field, and everything else is at the
    // bound. Error 4 therefore shows that setMaxSize switches the task to the limited timeouts.
    setWebGetTimeouts(true, {std::chrono::milliseconds(kBoundMs), std::chrono::milliseconds(200),
                             std::chrono::milliseconds(kBoundMs)});
    setWebGetTimeouts(false, {std::chrono::milliseconds(kBoundMs), std::chrono::milliseconds(kBoundMs),
                              std::chrono::milliseconds(kBoundMs)});
    WebGetTask task(urlOf(host, "/ccnrpn.db"));
    task.setMaxSize(k64MiB);
    const Outcome outcome = runTask(task);
    setWebGetTimeouts(true, savedLimited);
    setWebGetTimeouts(false, savedUnlimited);
    EXPECT_EQ(outcome.error, 4) << "the read time-out of a size-limited download";
}

TEST(WebGetTask, TheUpdateCheckAsksTheBuiltVersionDocumentAddress)
{
    // A default-built update check asks the version document address from defaultServiceAddresses,
    // over https.
    CheckForUpdatesTask task;
    EXPECT_EQ(task.url(), QUrl(defaultServiceAddresses().versionDocument));
    EXPECT_EQ(task.url().scheme(), QStringLiteral("https"));
}

} // namespace
} // namespace app_test::file_webgettask_test
