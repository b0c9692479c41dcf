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
    ASSERT_EQ(log.entries().size(), 3);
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

TEST(ResourceChangeLog, TheDocumentResourcesInTheirOrder)
{
    EXPECT_EQ(ResourceChangeLog::documentResourceUris(),
              QStringList({"zentrel-mcp://status", "zentrel-mcp://document-snapshot",
                           "zentrel-mcp://document-snapshot-with-port-options", "zentrel-mcp://current-preset",
                           "zentrel-mcp://port-names"}));
}

} // namespace
