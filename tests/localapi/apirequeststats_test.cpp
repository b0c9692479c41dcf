// Request statistics: what is counted, what is reported at once, the periods and their summaries,
// and the window tokens that let the server drop reports from an earlier window.

#include "localapi/apirequeststats.h"

#include "account/accountclock.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <thread>
#include <vector>

namespace apirequeststats_test {

// One immediate report as the report sink received it; token names the window it was made in.
struct Report
{
    QString method;
    QString route;
    int status = 0;
    quint64 token = 0;
};

// One summary as the summary sink received it: the period's length in ms and its rows.
struct Summary
{
    qint64 elapsedMs = 0;
    QStringList rows; // each row as compact JSON
};

// The statistics with a hand-driven clock and sinks that keep what they receive.
class RequestStats : public ::testing::Test
{
protected:
    // The arguments are the report sink, the summary sink and the clock. The clock returns `now`,
    // so each test sets the time by assigning to it. Rows arrive as variant maps and are written
    // as compact JSON so they can be compared as strings.
    RequestStats()
        : stats([this](const QString &m, const QString &r, int s, quint64 t) { reports.push_back({m, r, s, t}); },
                [this](qint64 elapsed, const QVariantList &rows) {
                    Summary summary{elapsed, {}};
                    for (const QVariant &row : rows)
                        summary.rows.append(QString::fromUtf8(
                            QJsonDocument(QJsonObject::fromVariantMap(row.toMap())).toJson(QJsonDocument::Compact)));
                    summaries.push_back(summary);
                },
                [this] { return now; })
    {
    }

    // The rows of the next summary; empty when none was sent.
    QStringList takeRows()
    {
        // The summary sink is not called for an empty period, so an unchanged count means nothing
        // was sent.
        const size_t before = summaries.size();
        stats.takeSummary(false);
        return summaries.size() == before ? QStringList() : summaries.back().rows;
    }

    // QJsonObject writes keys in alphabetical order, so row("GET", "/api/v1/status", 200, 2) gives
    // {"ep":"/api/v1/status","mt":"GET","n":2,"sc":200}.
    static QString row(const char *method, const char *route, int status, int count)
    {
        return QStringLiteral(R"({"ep":"%1","mt":"%2","n":%3,"sc":%4})")
            .arg(QLatin1String(route), QLatin1String(method))
            .arg(count)
            .arg(status);
    }

    // stats is declared last, so it is built after the members its sinks and clock use and
    // destroyed before them.
    qint64 now = 1000;
    std::vector<Report> reports;
    std::vector<Summary> summaries;
    ApiRequestStats stats;
};

// Before setActive(true) nothing is counted or reported, and no window is current, token 0
// included.
TEST_F(RequestStats, NothingIsCountedWhileInactive)
{
    stats.recordRequest("GET", "/api/v1/status", 200);
    stats.recordRequest("POST", "/api/v1/apply-preset-patch", 200);
    stats.recordRequest("GET", "/api/v1/status", 500);
    EXPECT_TRUE(takeRows().isEmpty());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(summaries.empty());
    EXPECT_FALSE(stats.isCurrentWindow(0));
}

// Only paths that start exactly with /api/v1/ are counted, and their query and fragment are cut
// off first. A path equal to a known route, case included, keeps its name. Any other path under
// the prefix, such as a trailing slash, other letter case, an unknown name or the bare prefix, is
// counted as /api/v1/_other.
TEST_F(RequestStats, PathsAreReducedToTheKnownRoutes)
{
    stats.setActive(true);
    struct Case
    {
        const char *path;
        const char *route; // null: not counted
    };
    const Case cases[] = {
        {"/healthz", nullptr},
        {"/", nullptr},
        {"/api/v1", nullptr},
        {"/API/v1/status", nullptr},
        {"api/v1/status", nullptr},
        {"/api/v1/status", "/api/v1/status"},
        {"/api/v1/status?token=secret", "/api/v1/status"},
        {"/api/v1/status#part", "/api/v1/status"},
        {"/api/v1/document-snapshot-with-port-options", "/api/v1/document-snapshot-with-port-options"},
        {"/api/v1/status/", "/api/v1/_other"},
        {"/api/v1/Status", "/api/v1/_other"},
        {"/api/v1/account/seerix/renew", "/api/v1/_other"},
        {"/api/v1/nothing?sessionId=abc#x", "/api/v1/_other"},
        {"/api/v1/", "/api/v1/_other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        stats.recordRequest("GET", c.path, 200);
        EXPECT_EQ(takeRows(), c.route ? QStringList{row("GET", c.route, 200, 1)} : QStringList());
    }
    EXPECT_TRUE(reports.empty());
    // The known route set holds 19 routes, so this count changes whenever a route is added.
    EXPECT_EQ(ApiRequestStats::knownRoute().size(), 19);
}

// Methods are matched case-sensitively against the nine standard names. "get", "Post", the empty
// name and PROPFIND all become OTHER, which gives OTHER a count of 4.
TEST_F(RequestStats, MethodsOutsideTheStandardNamesCountAsOther)
{
    stats.setActive(true);
    for (const char *method : {"get", "Post", "", "PROPFIND", "PATCH", "HEAD", "GET"})
        stats.recordRequest(method, "/api/v1/status", 200);
    EXPECT_EQ(takeRows(), (QStringList{row("GET", "/api/v1/status", 200, 1), row("HEAD", "/api/v1/status", 200, 1),
                                       row("OTHER", "/api/v1/status", 200, 4),
                                       row("PATCH", "/api/v1/status", 200, 1)}));
    for (const char *method : {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"})
        EXPECT_EQ(ApiRequestStats::normalizedMethod(method), QLatin1String(method));
}

// Rows sort by method, then route, then status, so port-names comes before status and 200 before
// 204.
TEST_F(RequestStats, RowsFollowMethodThenRouteThenStatus)
{
    stats.setActive(true);
    stats.recordRequest("POST", "/api/v1/connect-assessment", 200);
    stats.recordRequest("GET", "/api/v1/status", 204);
    stats.recordRequest("GET", "/api/v1/status", 200);
    stats.recordRequest("GET", "/api/v1/port-names", 200);
    stats.recordRequest("GET", "/api/v1/status", 200);
    // A failure is reported the first time and counted after that.
    stats.recordRequest("GET", "/api/v1/port-names", 503);
    stats.recordRequest("GET", "/api/v1/port-names", 503);
    EXPECT_EQ(takeRows(), (QStringList{row("GET", "/api/v1/port-names", 200, 1),
                                       row("GET", "/api/v1/port-names", 503, 1),
                                       row("GET", "/api/v1/status", 200, 2), row("GET", "/api/v1/status", 204, 1),
                                       row("POST", "/api/v1/connect-assessment", 200, 1)}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].route, QStringLiteral("/api/v1/port-names"));
    EXPECT_EQ(reports[0].status, 503);
}

// A successful GET on either change-poll route (any 2xx, 299 included) is neither counted nor
// reported. A failing poll is reported the first time and counted after that, which is why its 404
// row shows 2: the second and third requests.
TEST_F(RequestStats, SuccessfulChangePollsAreLeftOutAndFailedOnesReportedOncePerPeriod)
{
    stats.setActive(true);
    for (const char *route : {"/api/v1/mcp-sessions/resource-changes", "/api/v1/mcp-resource-changes"})
        for (int status : {200, 204, 299})
            stats.recordRequest("GET", route, status);
    EXPECT_TRUE(takeRows().isEmpty());
    EXPECT_TRUE(reports.empty());

    stats.recordRequest("GET", "/api/v1/mcp-sessions/resource-changes?sessionId=s&sinceSeq=3", 404);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].method, QStringLiteral("GET"));
    EXPECT_EQ(reports[0].route, QStringLiteral("/api/v1/mcp-sessions/resource-changes"));
    EXPECT_EQ(reports[0].status, 404);
    // The report's token belongs to the window that is current now.
    EXPECT_TRUE(stats.isCurrentWindow(reports[0].token));
    stats.recordRequest("GET", "/api/v1/mcp-sessions/resource-changes", 404);
    stats.recordRequest("GET", "/api/v1/mcp-sessions/resource-changes", 404);
    EXPECT_EQ(reports.size(), 1u);
    // Only the polls are exempt, and only with GET.
    stats.recordRequest("POST", "/api/v1/mcp-resource-changes", 200);
    stats.recordRequest("get", "/api/v1/mcp-resource-changes", 200);
    // Lowercase get becomes OTHER and POST is not GET, so neither is exempt and both are counted.
    EXPECT_EQ(takeRows(), (QStringList{row("GET", "/api/v1/mcp-sessions/resource-changes", 404, 2),
                                       row("OTHER", "/api/v1/mcp-resource-changes", 200, 1),
                                       row("POST", "/api/v1/mcp-resource-changes", 200, 1)}));

    // A new period reports the first failure again.
    stats.recordRequest("GET", "/api/v1/mcp-sessions/resource-changes", 404);
    EXPECT_EQ(reports.size(), 2u);
}

// A successful POST on a write route is reported every time and kept out of the summary. The same
// route with GET, or a failing write, is counted like any other request, and the failure is
// reported once.
TEST_F(RequestStats, SuccessfulWritesAreReportedEveryTimeAndNeverSummarised)
{
    stats.setActive(true);
    for (int i = 0; i < 3; ++i)
        stats.recordRequest("POST", "/api/v1/apply-preset-patch", 200);
    EXPECT_EQ(reports.size(), 3u);
    for (const Report &report : reports) {
        EXPECT_EQ(report.method, QStringLiteral("POST"));
        EXPECT_EQ(report.route, QStringLiteral("/api/v1/apply-preset-patch"));
        EXPECT_EQ(report.status, 200);
    }
    EXPECT_TRUE(takeRows().isEmpty());
    EXPECT_TRUE(summaries.empty());

    reports.clear();
    stats.recordRequest("POST", "/api/v1/connect-assessment", 200);
    stats.recordRequest("POST", "/api/v1/connect-assessment", 200);
    stats.recordRequest("GET", "/api/v1/apply-preset-patch", 200);
    stats.recordRequest("POST", "/api/v1/apply-preset-patch", 409);
    stats.recordRequest("POST", "/api/v1/apply-preset-patch", 409);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].status, 409);
    EXPECT_EQ(takeRows(), (QStringList{row("GET", "/api/v1/apply-preset-patch", 200, 1),
                                       row("POST", "/api/v1/apply-preset-patch", 409, 1),
                                       row("POST", "/api/v1/connect-assessment", 200, 2)}));

    // Five POST routes are write routes; the same routes with GET or with lowercase post are not.
    struct Case
    {
        const char *method;
        const char *route;
        bool write;
    };
    const Case cases[] = {
        {"POST", "/api/v1/apply-preset-patch", true},   {"POST", "/api/v1/set-port-names", true},
        {"POST", "/api/v1/connect", true},              {"POST", "/api/v1/probe-slots", true},
        {"POST", "/api/v1/mcp-sessions/register", true}, {"POST", "/api/v1/connect-assessment", false},
        {"POST", "/api/v1/mcp-sessions/delete", false},  {"GET", "/api/v1/probe-slots", false},
        {"post", "/api/v1/connect", false},              {"POST", "/api/v1/_other", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.route);
        EXPECT_EQ(ApiRequestStats::isWriteRoute(c.method, c.route), c.write);
    }
}

// A period keeps at most 128 keys of method, route and status: 100 statuses on status plus 28 on
// port-names fill it. A new key after that adds 1 to a single overflow row with method OTHER and
// status 0, while keys already kept go on counting. That gives 128 rows plus the overflow row, 129
// in all.
TEST_F(RequestStats, TheKeysOfAPeriodAreBoundedAndTheRestGoesToTheOverflow)
{
    stats.setActive(true);
    // 128 distinct keys, each counted once.
    for (int status = 200; status < 300; ++status)
        stats.recordRequest("GET", "/api/v1/status", status);
    for (int status = 200; status < 228; ++status)
        stats.recordRequest("GET", "/api/v1/port-names", status);
    stats.recordRequest("GET", "/api/v1/port-names", 228); // the 129th
    stats.recordRequest("GET", "/api/v1/status", 200);     // a known key still counts
    EXPECT_TRUE(reports.empty());

    QStringList rows = takeRows();
    ASSERT_EQ(rows.size(), 129);
    EXPECT_EQ(rows.last(), QStringLiteral(R"({"ep":"/api/v1/_overflow","mt":"OTHER","n":1,"sc":0})"));
    EXPECT_TRUE(rows.contains(row("GET", "/api/v1/status", 200, 2)));
    EXPECT_FALSE(rows.contains(row("GET", "/api/v1/port-names", 228, 1)));

    // A new key beyond the bound is neither kept nor reported, failures included; the keys of
    // immediate reports take places too.
    for (int status = 400; status < 528; ++status)
        stats.recordRequest("GET", "/api/v1/status", status);
    // Each of the 128 failures is a new key and is reported once, which fills the bound. The next
    // three, a failure, a write and a success, all go to the overflow row (n 3) and none of them
    // is reported.
    EXPECT_EQ(reports.size(), 128u);
    stats.recordRequest("GET", "/api/v1/status", 999);
    stats.recordRequest("POST", "/api/v1/connect", 200);
    stats.recordRequest("GET", "/api/v1/status", 200);
    EXPECT_EQ(reports.size(), 128u);
    EXPECT_EQ(takeRows(), QStringList{QStringLiteral(R"({"ep":"/api/v1/_overflow","mt":"OTHER","n":3,"sc":0})")});
    // And the next period starts empty.
    stats.recordRequest("GET", "/api/v1/status", 200);
    EXPECT_EQ(takeRows(), QStringList{row("GET", "/api/v1/status", 200, 1)});
}

// The first period runs from activation at 5000 to the summary at 9500, 4500 ms. The empty summary
// at 10000 restarts the period, so the one at 10250 gives 250, not 750. A second summary at 10250
// gives 0, and going back to 100 is clamped to 0.
TEST_F(RequestStats, PeriodsRunFromActivationToEachSummary)
{
    now = 5000;
    stats.setActive(true);
    now = 8000;
    stats.recordRequest("GET", "/api/v1/status", 200);
    now = 9500;
    stats.takeSummary(false);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].elapsedMs, 4500);

    // An empty period sends nothing, but the next one starts at its end.
    now = 10000;
    stats.takeSummary(false);
    EXPECT_EQ(summaries.size(), 1u);
    stats.recordRequest("GET", "/api/v1/status", 200);
    now = 10250;
    stats.takeSummary(false);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[1].elapsedMs, 250);

    // A clock that did not move, or went back, gives 0.
    stats.recordRequest("GET", "/api/v1/status", 200);
    stats.takeSummary(false);
    stats.recordRequest("GET", "/api/v1/status", 200);
    now = 100;
    stats.takeSummary(false);
    ASSERT_EQ(summaries.size(), 4u);
    EXPECT_EQ(summaries[2].elapsedMs, 0);
    EXPECT_EQ(summaries[3].elapsedMs, 0);

    // stop hands over the last period and ends counting.
    now = 400;
    stats.recordRequest("GET", "/api/v1/status", 200);
    // stop sends the last period, which ran from 100 to 400, and ends counting: later requests are
    // neither counted nor reported.
    stats.stop();
    ASSERT_EQ(summaries.size(), 5u);
    EXPECT_EQ(summaries[4].elapsedMs, 300);
    EXPECT_EQ(summaries[4].rows, QStringList{row("GET", "/api/v1/status", 200, 1)});
    stats.recordRequest("GET", "/api/v1/status", 200);
    stats.recordRequest("GET", "/api/v1/status", 500);
    stats.takeSummary(false);
    EXPECT_EQ(summaries.size(), 5u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(RequestStats, SwitchingOffAndOnDropsThePeriodAndTheReportsStillQueued)
{
    // The server's binding: reports cross to the GUI thread in a queue and are emitted only while
    // their window is still the current one.
    std::vector<Report> emitted;
    auto deliverQueued = [&] {
        for (const Report &report : reports)
            if (stats.isCurrentWindow(report.token))
                emitted.push_back(report);
        reports.clear();
    };

    // Turning the statistics off and on opens a new window. isCurrentWindow then drops reports
    // queued in the old window, and the old counts are discarded without a summary.
    stats.setActive(true);
    stats.recordRequest("POST", "/api/v1/connect", 200);
    deliverQueued();
    EXPECT_EQ(emitted.size(), 1u);

    stats.recordRequest("POST", "/api/v1/set-port-names", 200);
    stats.recordRequest("GET", "/api/v1/status", 200);
    // The set-port-names report and the status count belong to the window that is closed here.
    stats.setActive(false);
    stats.setActive(true);
    deliverQueued();
    EXPECT_EQ(emitted.size(), 1u);
    // The counts of the dropped period are gone without a summary.
    EXPECT_TRUE(takeRows().isEmpty());
    EXPECT_TRUE(summaries.empty());

    stats.recordRequest("POST", "/api/v1/set-port-names", 200);
    // This report's token belongs to the window opened by the second setActive(true).
    const quint64 token = reports.back().token;
    // Setting the same state again keeps the window.
    stats.setActive(true);
    deliverQueued();
    EXPECT_EQ(emitted.size(), 2u);
    EXPECT_TRUE(stats.isCurrentWindow(token));
    // Turning off ends the window, and a second off leaves it ended.
    stats.setActive(false);
    EXPECT_FALSE(stats.isCurrentWindow(token));
    stats.setActive(false);
    EXPECT_FALSE(stats.isCurrentWindow(token));
}

// Four threads each record 500 successful GETs and 500 failing POSTs to connect. Exactly one
// failure report is expected across all 2000 failures, so the first-failure decision must hold
// across threads. The counts come to 2000 and 1999, the reported one left out.
TEST_F(RequestStats, WorkersRecordingAtOnceLoseNoCountAndReportAFailureOnce)
{
    stats.setActive(true);
    constexpr int kThreads = 4;
    constexpr int kRequests = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([this] {
            for (int i = 0; i < kRequests; ++i) {
                stats.recordRequest("GET", "/api/v1/status", 200);
                stats.recordRequest("POST", "/api/v1/connect", 500);
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(takeRows(), (QStringList{row("GET", "/api/v1/status", 200, kThreads * kRequests),
                                       row("POST", "/api/v1/connect", 500, kThreads * kRequests - 1)}));
}

// With only a summary sink given, immediate reports have no sink and the clock falls back to the
// steady clock. The measured period must then lie between 0 and the steady time taken around it.
TEST(RequestStatsClock, WithoutAClockTheSteadyClockMeasuresThePeriod)
{
    qint64 elapsed = -1;
    ApiRequestStats stats({}, [&](qint64 ms, const QVariantList &) { elapsed = ms; });
    const qint64 before = ztaccount::steadyClockMs();
    stats.setActive(true);
    stats.recordRequest("GET", "/api/v1/status", 200);
    // No sink for immediate reports: a report is simply dropped.
    stats.recordRequest("POST", "/api/v1/connect", 200);
    stats.takeSummary(false);
    const qint64 after = ztaccount::steadyClockMs();
    EXPECT_GE(after, before);
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, after - before);
}

} // namespace apirequeststats_test
