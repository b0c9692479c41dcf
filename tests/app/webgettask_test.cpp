// The download task against a local server: the bytes of a 2xx answer, the status of any other,
// a transfer error, and a cancel before the transfer that sends nothing.

#include "app/webgettask.h"

#include "localhttpserver.h"

#include <QEventLoop>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace app_test::file_webgettask_test {
namespace {

constexpr int kSignalWaitMs = 20000; // an upper bound only; the task answers at once

TEST(WebGetTask, AnswersAndErrors)
{
    struct Case { const char *name; int status; QByteArray body; int code; QByteArray kept; };
    const Case cases[] = {
        {"ok", 200, QByteArray("firmware bytes\0\x01", 16), 0, QByteArray("firmware bytes\0\x01", 16)},
        {"not found", 404, "missing", 404, QByteArray()},
        {"server error", 500, "oops", 500, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server(c.status, c.body);
        ASSERT_TRUE(server.isListening());
        WebGetTask task(server.url());
        QSignalSpy finished(&task, &WebGetTask::finished);
        task.start();
        ASSERT_TRUE(finished.wait(kSignalWaitMs));
        task.waitForDone();
        EXPECT_EQ(task.errorCode(), c.code);
        EXPECT_EQ(task.data(), c.kept);
        EXPECT_EQ(server.requests, 1);
    }
}

TEST(WebGetTask, TransferErrorHasItsCode)
{
    quint16 port = 0;
    {
        LocalHttpServer closed(200, "x");
        port = closed.serverPort();
    }
    WebGetTask task(QUrl(QStringLiteral("http://127.0.0.1:%1/fw.vfw").arg(port)));
    QSignalSpy finished(&task, &WebGetTask::finished);
    task.start();
    ASSERT_TRUE(finished.wait(kSignalWaitMs));
    EXPECT_NE(task.errorCode(), 0);
    EXPECT_NE(task.errorCode(), WebGetTask::kCancelled);
    EXPECT_TRUE(task.data().isEmpty());
}

TEST(WebGetTask, CancelBeforeTheTransferSendsNothing)
{
    LocalHttpServer server(200, "bytes");
    WebGetTask task(server.url());
    QSignalSpy finished(&task, &WebGetTask::finished);
    task.cancel();
    task.start();
    ASSERT_TRUE(finished.wait(kSignalWaitMs));
    EXPECT_EQ(task.errorCode(), WebGetTask::kCancelled);
    EXPECT_TRUE(task.data().isEmpty());
    EXPECT_EQ(server.requests, 0);
}

TEST(WebGetTask, CancelDuringTheTransferKeepsItsCode)
{
    LocalHttpServer server(200, "bytes");
    server.hold = true;
    QEventLoop requested;
    server.onRequest = [&requested] { requested.quit(); };
    WebGetTask task(server.url());
    QSignalSpy finished(&task, &WebGetTask::finished);
    task.start();
    requested.exec(); // until the request has arrived
    task.cancel();
    ASSERT_TRUE(finished.wait(kSignalWaitMs));
    EXPECT_EQ(task.errorCode(), WebGetTask::kCancelled);
    EXPECT_TRUE(task.data().isEmpty());
}

} // namespace
} // namespace app_test::file_webgettask_test
