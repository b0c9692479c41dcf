// The window's log of changed loopback resources.

#include "app/resourcechangelog.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceChangeLog, NumbersEveryNoticeFromOneAndKeepsThemInOrder)
{
    ResourceChangeLog log;
    EXPECT_EQ(log.latestSequence(), 0);
    EXPECT_EQ(log.post(QStringLiteral("zentrel-mcp://status")), 1);
    EXPECT_EQ(log.post(QStringLiteral("zentrel-mcp://port-names")), 2);
    EXPECT_EQ(log.post(QStringLiteral("zentrel-mcp://status")), 3);
    EXPECT_EQ(log.latestSequence(), 3);
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.entries()[1], (ResourceChange{2, QStringLiteral("zentrel-mcp://port-names")}));
}

TEST(ResourceChangeLog, ChangedSinceNamesEachUriOnceAtItsFirstEntry)
{
    ResourceChangeLog log;
    for (const char *uri : {"a", "b", "a", "c", "b"})
        log.post(QString::fromLatin1(uri));
    struct Case
    {
        qint64 since;
        QStringList uris;
    };
    const Case cases[] = {
        {0, {"a", "b", "c"}},
        {2, {"a", "c", "b"}},
        {4, {"b"}},
        {5, {}},
        {99, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.since);
        EXPECT_EQ(log.changedSince(c.since), c.uris);
    }
}

// The log keeps the newest kKeptNotices; a client that read up to a number whose successors fell
// off hears that every resource the log has named changed, in the order they first came.
TEST(ResourceChangeLog, KeepsABoundedTailAndTellsAClientBehindItThatEverythingChanged)
{
    ResourceChangeLog log;
    log.post(QStringLiteral("x")); // 1, soon out of the tail
    const QStringList cycle = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const int posted = ResourceChangeLog::kKeptNotices + 100;
    for (int i = 0; i < posted; ++i)
        log.post(cycle[i % 3]);
    const qint64 latest = log.latestSequence();
    EXPECT_EQ(latest, posted + 1);
    EXPECT_EQ(log.entries().size(), size_t(ResourceChangeLog::kKeptNotices));
    EXPECT_EQ(log.entries().front().seq, latest - ResourceChangeLog::kKeptNotices + 1);

    const QStringList everything = {QStringLiteral("x"), cycle[0], cycle[1], cycle[2]};
    EXPECT_EQ(log.changedSince(0), everything);
    EXPECT_EQ(log.changedSince(latest - ResourceChangeLog::kKeptNotices - 1), everything) << "one fell off after it";
    // From the first kept one on, the tail answers.
    EXPECT_EQ(log.changedSince(latest - ResourceChangeLog::kKeptNotices), (QStringList{cycle[1], cycle[2], cycle[0]}));
    EXPECT_EQ(log.changedSince(latest - 1), QStringList{log.entries().back().uri});
    EXPECT_EQ(log.changedSince(latest), QStringList());
}

TEST(ResourceChangeLog, TheDocumentResourcesInTheirOrder)
{
    EXPECT_EQ(ResourceChangeLog::documentResourceUris(),
              QStringList({"zentrel-mcp://status", "zentrel-mcp://document-snapshot",
                           "zentrel-mcp://document-snapshot-with-port-options", "zentrel-mcp://current-preset",
                           "zentrel-mcp://port-names"}));
}

} // namespace
