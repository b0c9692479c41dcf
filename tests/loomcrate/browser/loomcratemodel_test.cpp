// The result model against the fake service: its states and status row over whole runs (checked by
// QAbstractItemModelTester), the requests it makes, paging, empty results and failures, artwork
// and thumbnails, activations and drag data, and what becomes of waiting downloads when their task
// is dropped.

#include "browserrig.h"

#include "document/loomcratefilemimedata.h"
#include "loomcrate/browser/loomcrateimages.h"

#include <QPointer>
#include <QTimer>

using namespace browser_test;
using zttest::FakeLoomcrate;
using zttest::FakePatch;

namespace {

// The states the model went through, from its stateChanged.
std::vector<int> states(const QSignalSpy &spy)
{
    // Collects the first argument of each stateChanged emission as an int, in the order they were
    // emitted.
    std::vector<int> list;
    for (const QList<QVariant> &arguments : spy)
        list.push_back(arguments.at(0).toInt());
    return list;
}

loomcrate::result_t resultOf(const LoomcrateFileMimeData &data)
{
    // Gives the result code a drag's data carries: 0 on success, negative on failure, per the
    // cases below. As used below, reading the code returns only once the data is delivered,
    // running events meanwhile. The timers in the dropped-drag test fire inside this call.
    return data.value(kOnlineResultFormat).toInt();
}

} // namespace

TEST(LoomcrateModel, InitialisationSearchesAndTheSpinnerTurnsUntilThePageArrives)
{
    ModelRig rig;
    // The held fault keeps the first patches request open, so the spinner has time to turn several
    // steps.
    rig.fake.addFault(held("/api/alpha/patches/"));
    QSignalSpy stateSpy(rig.model.get(), &LoomcrateModel::stateChanged);
    std::vector<QString> shown;
    std::vector<int> rows;
    // At each step the status row is the last row, its display text is the spinner's character,
    // and its type is the busy indicator.
    QObject::connect(rig.model.get(), &LoomcrateModel::progressIndicatorUpdated, [&](char c) {
        const QModelIndex status = rig.model->index(rig.model->rowCount() - 1, 0);
        shown.push_back(status.data().toString());
        rows.push_back(rig.model->rowCount());
        EXPECT_EQ(QString(QLatin1Char(c)), shown.back());
        EXPECT_EQ(status.data(LoomcrateModel::ROLE_TYPE).toInt(), int(LoomcrateModel::TYPE_BUSY_INDICATOR));
    });

    EXPECT_EQ(rig.model->rowCount(), 0);
    EXPECT_EQ(rig.model->columnCount(), 0);
    rig.model->initialize(nullptr);
    EXPECT_EQ(rig.model->state(), LoomcrateModel::STATE_INITIALIZING);
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_QUERYING));
    const size_t before = shown.size();
    ASSERT_TRUE(waitUntil([&] { return rig.fake.heldCount() == 1 && shown.size() >= before + 5; }));
    const QString cycle = QStringLiteral("-\\|/");
    // Each shown character is the next one in "-\|/", wrapping around. After '|' comes '/', and
    // after '/' index (3 + 1) % 4 = 0 gives '-'.
    for (size_t i = 1; i < shown.size(); ++i) {
        ASSERT_EQ(shown[i].size(), 1);
        EXPECT_EQ(shown[i], cycle.at((cycle.indexOf(shown[i - 1]) + 1) % 4)) << i;
    }
    for (int count : rows)
        EXPECT_EQ(count, 1) << "the status row alone while the first page is on its way";

    rig.fake.releaseHeld();
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(rig.model->rowCount(), 5) << "the status row is gone";
    EXPECT_EQ(rig.row(4).data(LoomcrateModel::ROLE_TYPE).toInt(), int(LoomcrateModel::TYPE_ITEM));
    EXPECT_EQ(rig.model->lastError(), 5);
    // 7 is also the platforms= value sent in the request targets checked below.
    EXPECT_EQ(rig.model->platformId(), 7);
    const std::vector<int> seen = states(stateSpy);
    ASSERT_GE(seen.size(), 4u);
    // The first three states are 1, 3 and 4 and the last is 7. Between them only 4 may repeat, and
    // there are at most five entries.
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 3), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(seen.back(), 7);
    for (size_t i = 3; i + 1 < seen.size(); ++i)
        EXPECT_EQ(seen[i], 4) << "only the search's state comes again";
    EXPECT_LE(seen.size(), 5u);
}

TEST(LoomcrateModel, TheFirstSearchUsesTheStoredParametersOnTheZentrelPlatform)
{
    ModelRig rig;
    loomcrate::QueryParams params;
    params.setSearch("glide lead");
    params.setOrder(loomcrate::ORDER_DESC);
    params.setOrderBy(loomcrate::ORDER_BY_MODIFIED);

    // Before the client is initialised a search does nothing, and stores nothing.
    rig.model->setQuery(params);
    EXPECT_EQ(rig.model->state(), LoomcrateModel::STATE_NONE);
    EXPECT_EQ(rig.model->queryParams().mask(), 0u);
    EXPECT_EQ(rig.fake.requestCount(), 0);

    // setQueryParams stores the parameters without searching; initialize then uses them for the
    // first page.
    rig.model->setQueryParams(params);
    ASSERT_TRUE(rig.model->isTestMode() == false);
    rig.model->initialize(nullptr);
    // Waits for any end state, relying on the end states ordering at or after
    // STATE_QUERYING_ERROR.
    ASSERT_TRUE(waitUntil([&] { return rig.model->state() >= LoomcrateModel::STATE_QUERYING_ERROR; }));
    // Query order: per_page, search with the space as %20, order, orderby, platforms, then page.
    EXPECT_EQ(targets(rig.fake, "/api/alpha/patches/"),
              std::vector<std::string>{
                  "/api/alpha/patches/?per_page=5&search=glide%20lead&order=desc&orderby=modified&platforms=7&page=1"});
    EXPECT_EQ(rig.model->rowCount(), 1);
    EXPECT_EQ(rig.row(0).data(LoomcrateModel::ROLE_TITLE).toString(), QStringLiteral("Glide Lead"));
}

TEST(LoomcrateModel, WithoutStoredParametersTheFirstPageAsksForFiveOfThePlatform)
{
    ModelRig rig;
    ASSERT_TRUE(rig.load());
    EXPECT_EQ(targets(rig.fake, "/api/alpha/patches/"),
              std::vector<std::string>{"/api/alpha/patches/?per_page=5&platforms=7&page=1"});
    // The total is 7 on a row and on the root alike, although only 5 rows are loaded, so it counts
    // every page.
    EXPECT_EQ(rig.row(0).data(LoomcrateModel::ROLE_TOTAL_ITEMS).toInt(), 7);
    EXPECT_EQ(rig.model->data(QModelIndex(), LoomcrateModel::ROLE_TOTAL_ITEMS).toInt(), 7);
}

TEST(LoomcrateModel, PagesFollowUntilTheLastAndThenNoMoreAreFetched)
{
    ModelRig rig;
    ASSERT_TRUE(rig.load());
    EXPECT_TRUE(rig.model->canFetchMore(QModelIndex()));
    // Only the root can fetch more; a row has no children.
    EXPECT_FALSE(rig.model->canFetchMore(rig.row(0)));

    rig.fake.addFault(held("/api/alpha/patches/", 2));
    rig.model->fetchMore(QModelIndex());
    // fetchMore switches the state and appends the spinner row at once, before the page request
    // goes out.
    EXPECT_EQ(rig.model->state(), LoomcrateModel::STATE_QUERYING_MORE);
    EXPECT_EQ(rig.model->rowCount(), 6) << "the spinner follows the patches";
    EXPECT_EQ(rig.row(5).data(LoomcrateModel::ROLE_TYPE).toInt(), int(LoomcrateModel::TYPE_BUSY_INDICATOR));
    ASSERT_TRUE(waitUntil([&] { return rig.fake.heldCount() == 1; }));
    // Only one page at a time.
    rig.model->fetchMore(QModelIndex());
    rig.fake.releaseHeld();
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(rig.model->rowCount(), 7);
    EXPECT_EQ(pageRequests(rig.fake), 2);
    // 5 + 2 = 7 reaches the total, so nothing is left to fetch.
    EXPECT_FALSE(rig.model->canFetchMore(QModelIndex())) << "after the last page";
    EXPECT_EQ(rig.row(6).data(LoomcrateModel::ROLE_TITLE).toString(), QStringLiteral("Glide Lead"));
}

TEST(LoomcrateModel, FetchMoreWhileTheSearchRunsDoesNothing)
{
    ModelRig rig;
    rig.fake.addFault(held("/api/alpha/patches/"));
    rig.model->initialize(nullptr);
    ASSERT_TRUE(waitUntil([&] { return rig.fake.heldCount() == 1; }));
    ASSERT_EQ(rig.model->state(), LoomcrateModel::STATE_QUERYING);
    // While the first search runs, fetchMore leaves the state alone and sends nothing.
    rig.model->fetchMore(QModelIndex());
    EXPECT_EQ(rig.model->state(), LoomcrateModel::STATE_QUERYING);
    rig.fake.releaseHeld();
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(pageRequests(rig.fake), 1);
}

TEST(LoomcrateModel, AnEmptyResultEndsInTheErrorRowWithCodeZero)
{
    ModelRig rig;
    loomcrate::QueryParams params;
    params.setSearch("nothing-matches-this");
    rig.model->setQueryParams(params);
    rig.model->initialize(nullptr);
    // An empty result ends in STATE_QUERYING_ERROR with code 0 instead of in an empty idle list.
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_QUERYING_ERROR));
    EXPECT_EQ(rig.model->lastError(), 0);
    ASSERT_EQ(rig.model->rowCount(), 1);
    EXPECT_EQ(rig.model->columnCount(), 1);
    // The single row is of type 2 and shows the code as its text.
    EXPECT_EQ(rig.row(0).data(LoomcrateModel::ROLE_TYPE).toInt(), 2);
    EXPECT_EQ(rig.row(0).data().toString(), QStringLiteral("0"));
    // The error row is enabled only, neither selectable nor draggable like patch rows.
    EXPECT_EQ(rig.model->flags(rig.row(0)), Qt::ItemIsEnabled);
    EXPECT_FALSE(rig.model->canFetchMore(QModelIndex()));

    // A list shows the error row (with no column it would show no row at all).
    QListView list;
    list.setModel(rig.model.get());
    list.resize(300, 200);
    list.show();
    EXPECT_FALSE(list.visualRect(rig.row(0)).isEmpty());
}

TEST(LoomcrateModel, FailuresEndInTheirErrorStatesAndInitializeRetries)
{
    ModelRig rig;
    // One 503 on the categories request is enough to fail initialisation, with code -1.
    rig.fake.addFault([] {
        zttest::FakeLoomcrateFault down = fault("/api/alpha/categories/", 503);
        down.times = 1;
        return down;
    }());
    rig.model->initialize(nullptr);
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_INITIALIZING_ERROR));
    EXPECT_EQ(rig.model->lastError(), -1);
    ASSERT_EQ(rig.model->rowCount(), 1);
    EXPECT_EQ(rig.row(0).data(LoomcrateModel::ROLE_TYPE).toInt(), 2);
    EXPECT_EQ(rig.row(0).data().toString(), QStringLiteral("-1"));

    // The search fails next: initialize runs it again.
    rig.fake.addFault([] {
        zttest::FakeLoomcrateFault broken = fault("/api/alpha/patches/");
        // A body of "{" cannot be parsed as JSON, so the search ends with code -3.
        broken.body = "{";
        broken.times = 1;
        return broken;
    }());
    rig.model->initialize(nullptr);
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_QUERYING_ERROR));
    EXPECT_EQ(rig.model->lastError(), -3);
    EXPECT_EQ(rig.model->rowCount(), 1);
    EXPECT_FALSE(rig.model->canFetchMore(QModelIndex()));
    rig.model->initialize(nullptr);
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(rig.model->rowCount(), 5);
    // The first run failed before any patch request. Then come the broken page and the good one,
    // two page requests in all.
    EXPECT_EQ(pageRequests(rig.fake), 2);

    // A failed next page keeps the rows; fetchMore asks for that page again.
    rig.fake.addFault([] {
        zttest::FakeLoomcrateFault second = fault("/api/alpha/patches/", 500);
        second.page = 2;
        second.times = 1;
        return second;
    }());
    rig.model->fetchMore(QModelIndex());
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_QUERYING_ERROR));
    // The five rows stay, and the error row with code -1 takes the spinner's place at row 5.
    EXPECT_EQ(rig.model->rowCount(), 6);
    EXPECT_EQ(rig.row(5).data().toString(), QStringLiteral("-1"));
    rig.model->fetchMore(QModelIndex());
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(rig.model->rowCount(), 7);
    const std::vector<std::string> pages = targets(rig.fake, "/api/alpha/patches/");
    // The four page requests are: broken page 1, page 1, failed page 2, and page 2 again. The
    // retry repeats the failed target exactly.
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[2], pages[3]);
}

TEST(LoomcrateModel, ANewSearchResetsTheRows)
{
    ModelRig rig;
    ASSERT_TRUE(rig.load());
    QSignalSpy resets(rig.model.get(), &QAbstractItemModel::modelReset);
    loomcrate::QueryParams params;
    // 1 + 103 % 45 = 1 + 13 = 14, sent below as categories=14. Here it matches patch 103 alone.
    params.setCategories({1 + 103 % 45});
    // setQuery resets the model synchronously, leaving only the spinner until the page arrives.
    rig.model->setQuery(params);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rig.model->rowCount(), 1) << "the spinner alone";
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    ASSERT_EQ(rig.model->rowCount(), 1);
    EXPECT_EQ(rig.row(0).data(LoomcrateModel::ROLE_PATCH).value<loomcrate::Patch>().id, 103);
    EXPECT_EQ(targets(rig.fake, "/api/alpha/patches/").back(),
              "/api/alpha/patches/?per_page=5&categories=14&platforms=7&page=1");
}

TEST(LoomcrateModel, RowsCarryTheListedRecordAsPlainTextWithArtworkAndThumbnail)
{
    ModelRig rig;
    std::vector<FakePatch> patches = rig.fake.patches();
    // Changes from the fake's defaults: an HTML title, artwork on another host, no artwork key,
    // and artwork bytes that are no picture.
    patches[1].listed["title"] = "<b>Bass</b> &amp; Split";
    patches[1].listed["artwork"] = {{"url", "https://elsewhere.example/artwork/102.png"}};
    patches[2].listed.erase("artwork");
    patches[3].artwork = "not a picture";
    rig.fake.setPatches(patches);
    ASSERT_TRUE(rig.load());

    const QModelIndex first = rig.row(0);
    EXPECT_EQ(first.data(LoomcrateModel::ROLE_TITLE).toString(), QStringLiteral("Arpeggio Lab"));
    EXPECT_EQ(first.data(LoomcrateModel::ROLE_EXCERPT).toString(), QStringLiteral("Arpeggio Lab for the Zentrel hub."));
    EXPECT_EQ(first.data(LoomcrateModel::ROLE_DESCRIPTION).toString(), first.data(LoomcrateModel::ROLE_EXCERPT).toString());
    EXPECT_EQ(first.data(LoomcrateModel::ROLE_NUM_TAGS).toInt(), 1);
    EXPECT_EQ(first.data(LoomcrateModel::ROLE_AUTHOR).value<loomcrate::Author>().slug, "author-2");
    // ROLE_TAG on column 0 gives the first tag. Column 1 is valid for no role, as the model has
    // one column.
    EXPECT_EQ(rig.model->index(0, 0).data(LoomcrateModel::ROLE_TAG).value<loomcrate::TaxonomyInline>().id, 12);
    EXPECT_FALSE(rig.model->index(0, 1).data(LoomcrateModel::ROLE_TAG).isValid());
    EXPECT_FALSE(rig.model->index(0, 1).data(LoomcrateModel::ROLE_TITLE).isValid());
    // The full record is empty until an activation or a drag fetches it. Patch rows have no
    // display text.
    EXPECT_FALSE(first.data(LoomcrateModel::ROLE_PATCH_EX).isValid());
    EXPECT_FALSE(first.data(Qt::DisplayRole).isValid());
    EXPECT_EQ(rig.model->flags(first), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);

    const QImage image = first.data(LoomcrateModel::ROLE_IMAGE).value<QImage>();
    EXPECT_EQ(image.size(), QSize(320, 200));
    const QPixmap thumbnail = first.data(LoomcrateModel::ROLE_THUMBNAIL).value<QPixmap>();
    EXPECT_EQ(thumbnail.size(), QSize(160, 160));
    EXPECT_EQ(thumbnail.devicePixelRatio(), 2.0);
    // This is the thumbnail rule from the image tests: 320 x 200 scaled to 256 x 160 and cut at x
    // 48.
    EXPECT_EQ(thumbnail.toImage().convertToFormat(QImage::Format_RGB32),
              image.scaled(256, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .copy(48, 0, 160, 160)
                  .convertToFormat(QImage::Format_RGB32));

    // Artwork on another host, none, or not a picture: no image, and the row shows all the same.
    for (int r : {1, 2, 3}) {
        SCOPED_TRACE(r);
        EXPECT_FALSE(rig.row(r).data(LoomcrateModel::ROLE_IMAGE).isValid());
        EXPECT_FALSE(rig.row(r).data(LoomcrateModel::ROLE_THUMBNAIL).isValid());
        EXPECT_EQ(rig.row(r).data(LoomcrateModel::ROLE_TYPE).toInt(), int(LoomcrateModel::TYPE_ITEM));
    }
    EXPECT_EQ(rig.row(1).data(LoomcrateModel::ROLE_TITLE).toString(), QStringLiteral("Bass & Split"));
}

// ---- activation and drag data -------------------------------------------------------------------

TEST(LoomcrateModel, AnActivationFetchesTheRecordAndTheFileOnce)
{
    ModelRig rig;
    ASSERT_TRUE(rig.load());
    QSignalSpy downloads(rig.model.get(), &LoomcrateModel::fileDownloaded);
    const QPersistentModelIndex second(rig.row(1));
    rig.model->downloadPatch(second);
    ASSERT_TRUE(downloads.wait(kWaitMs));
    // The signal carries the row, the result code, the fetched record and the file's bytes.
    EXPECT_EQ(downloads.at(0).at(0).value<QPersistentModelIndex>(), second);
    EXPECT_EQ(downloads.at(0).at(1).toInt(), 0);
    const auto patch = downloads.at(0).at(2).value<loomcrate::PatchExtended>();
    EXPECT_EQ(patch.id, 102);
    EXPECT_EQ(patch.content, "The whole description of Bass Split.") << "the description as plain text";
    EXPECT_EQ(patch.files.size(), 1u);
    EXPECT_EQ(downloads.at(0).at(3).toByteArray(), QByteArray("ZTP fake preset 102"));
    // The fetched record is kept on the row, and ROLE_DESCRIPTION now gives its full content
    // instead of the excerpt.
    EXPECT_EQ(second.data(LoomcrateModel::ROLE_PATCH_EX).value<loomcrate::PatchExtended>().id, 102);
    EXPECT_EQ(second.data(LoomcrateModel::ROLE_DESCRIPTION).toString(),
              QStringLiteral("The whole description of Bass Split."));

    // The held record is not asked for again; the file is.
    rig.fake.clearRequests();
    rig.model->downloadPatch(second);
    ASSERT_TRUE(downloads.wait(kWaitMs));
    EXPECT_EQ(targets(rig.fake, "/"), std::vector<std::string>{"/media/files/102.ztp"});
}

TEST(LoomcrateModel, ADownloadStaysReadableWhileItsReceiverHandlesEvents)
{
    // The window's insert preview runs an event loop inside its slot, in which the task manager frees
    // the finished task: what the signal carries must not live in the task.
    ModelRig rig;
    ASSERT_TRUE(rig.load());
    int id = 0;
    std::string content;
    QByteArray file;
    int received = 0;
    QObject::connect(rig.model.get(), &LoomcrateModel::fileDownloaded, rig.model.get(),
                     [&](const QPersistentModelIndex &, loomcrate::result_t, const loomcrate::PatchExtended &patch,
                         const QByteArray &data) {
                         // Posted events are run inside the slot before any argument is read. The
                         // values read afterwards must still be intact then.
                         QCoreApplication::sendPostedEvents();
                         id = patch.id;
                         content = patch.content;
                         file = data;
                         ++received;
                     });
    rig.model->downloadPatch(QPersistentModelIndex(rig.row(1)));
    ASSERT_TRUE(waitUntil([&] { return received == 1; }));
    EXPECT_EQ(id, 102);
    EXPECT_EQ(content, "The whole description of Bass Split.");
    EXPECT_EQ(file, QByteArray("ZTP fake preset 102"));
}

TEST(LoomcrateModel, AnActivationThatStartsNoTaskIsAnsweredAtOnce)
{
    ModelRig rig;
    QSignalSpy downloads(rig.model.get(), &LoomcrateModel::fileDownloaded);
    // Not initialised; a failed initialisation; no patch row.
    rig.model->downloadPatch(QPersistentModelIndex());
    ASSERT_EQ(downloads.count(), 1);
    EXPECT_EQ(downloads.at(0).at(1).toInt(), -1);
    EXPECT_EQ(rig.model->createDragData(QPersistentModelIndex()), nullptr);

    // A failing platforms request leaves the model in STATE_INITIALIZING_ERROR, whose row 0 is the
    // error row and not a patch.
    rig.fake.addFault(fault("/api/alpha/platforms/", 500));
    rig.model->initialize(nullptr);
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_INITIALIZING_ERROR));
    rig.model->downloadPatch(QPersistentModelIndex(rig.row(0)));
    ASSERT_EQ(downloads.count(), 2);
    EXPECT_EQ(downloads.at(1).at(1).toInt(), -1);
    EXPECT_EQ(rig.model->createDragData(QPersistentModelIndex(rig.row(0))), nullptr);
}

TEST(LoomcrateModel, InTestModeNothingGoesToTheNetwork)
{
    ShortTimings timings;
    FakeLoomcrate fake;
    // The property is set only around construction, so test mode is decided when the model is
    // built.
    qApp->setProperty("editorUiTestMode", true);
    LoomcrateModel model(QString::fromStdString(fake.baseUrl()));
    qApp->setProperty("editorUiTestMode", QVariant());
    ModelChecker checker(&model);
    QSignalSpy downloads(&model, &LoomcrateModel::fileDownloaded);
    EXPECT_TRUE(model.isTestMode());
    model.initialize(nullptr);
    model.setQuery(loomcrate::QueryParams());
    model.fetchMore(QModelIndex());
    // Even in test mode an activation is answered with -1 at once.
    model.downloadPatch(QPersistentModelIndex());
    EXPECT_EQ(model.state(), LoomcrateModel::STATE_NONE);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    EXPECT_EQ(model.data(QModelIndex(), LoomcrateModel::ROLE_TOTAL_ITEMS).toInt(), 0);
    ASSERT_EQ(downloads.count(), 1);
    EXPECT_EQ(downloads.at(0).at(1).toInt(), -1);
    EXPECT_EQ(fake.requestCount(), 0);
}

TEST(LoomcrateModel, DragDataIsHandedOverAtOnceAndItsFileFollows)
{
    ModelRig rig;
    ASSERT_TRUE(rig.load());
    // File downloads are held, so the drag data is handed over before its file exists.
    rig.fake.addFault(held("/media/files/"));
    const QPersistentModelIndex first(rig.row(0));
    QSignalSpy downloads(rig.model.get(), &LoomcrateModel::fileDownloaded);
    // The caller owns the returned data and frees it here through unique_ptr.
    std::unique_ptr<LoomcrateFileMimeData> data(rig.model->createDragData(first));
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(data->isDelivered());
    EXPECT_EQ(data->formats().mid(0, 5), (QStringList{kOnlinePresetFormat, kOnlineResultFormat, kOnlineImageFormat,
                                                       kOnlineThumbnailFormat, kOnlinePatchFormat}));
    // The pictures never wait for the file.
    EXPECT_EQ(data->value(kOnlineImageFormat).value<QImage>().size(), QSize(320, 200));
    EXPECT_EQ(data->value(kOnlineThumbnailFormat).value<QPixmap>().size(), QSize(160, 160));
    ASSERT_TRUE(waitUntil([&] { return rig.fake.heldCount() == 1; }));
    EXPECT_FALSE(data->isDelivered());

    rig.fake.releaseHeld();
    // Once the held file is released, reading the result waits for delivery and then sees 0.
    EXPECT_EQ(resultOf(*data), 0);
    EXPECT_EQ(data->value(kOnlinePresetFormat).toByteArray(), QByteArray("ZTP fake preset 101"));
    EXPECT_EQ(data->value(kOnlinePatchFormat).value<loomcrate::PatchExtended>().files.at(0).filename, "patch-101.ztp");
    // The drag's fetch also stores the record on the row, but it is not announced as
    // fileDownloaded.
    ASSERT_TRUE(waitUntil([&] { return first.data(LoomcrateModel::ROLE_PATCH_EX).isValid(); }));
    EXPECT_EQ(downloads.count(), 0) << "a drag's download is not an activation";
}

TEST(LoomcrateModel, FailedDownloadsReachTheDragAsNegativeCodes)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeLoomcrate &)> script;
        loomcrate::result_t result;
    };
    const Case cases[] = {
        {"file answered 404", [](FakeLoomcrate &f) { f.addFault(fault("/media/files/", 404)); }, -4},
        {"file answered 503", [](FakeLoomcrate &f) { f.addFault(fault("/media/files/", 503)); }, -6},
        {"record answered 500", [](FakeLoomcrate &f) { f.addFault(fault("/api/alpha/patches/101", 500)); }, -1},
        {"no files",
         [](FakeLoomcrate &f) {
             std::vector<FakePatch> patches = f.patches();
             patches[0].extended["files"] = nlohmann::json::array();
             f.setPatches(patches);
         },
         -4},
        {"a negative file size",
         [](FakeLoomcrate &f) {
             std::vector<FakePatch> patches = f.patches();
             patches[0].extended["files"][0]["filesize"] = -5;
             f.setPatches(patches);
         },
         0},
        {"a file size beyond any download",
         [](FakeLoomcrate &f) {
             std::vector<FakePatch> patches = f.patches();
             patches[0].extended["files"][0]["filesize"] = 2147483647;
             f.setPatches(patches);
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        ASSERT_TRUE(rig.load());
        c.script(rig.fake);
        const QPersistentModelIndex first(rig.row(0));
        std::unique_ptr<LoomcrateFileMimeData> data(rig.model->createDragData(first));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(resultOf(*data), c.result);
        // The patch format holds id 101 in every case, even when the record request failed.
        EXPECT_EQ(data->value(kOnlinePatchFormat).value<loomcrate::PatchExtended>().id, 101);
        if (c.result < 0) {
            EXPECT_TRUE(data->value(kOnlinePresetFormat).toByteArray().isEmpty());
        }

        // An activation gets the same code.
        QSignalSpy downloads(rig.model.get(), &LoomcrateModel::fileDownloaded);
        rig.model->downloadPatch(first);
        ASSERT_TRUE(downloads.wait(kWaitMs));
        EXPECT_EQ(downloads.at(0).at(1).toInt(), c.result);
    }
}

TEST(LoomcrateModel, ADragWaitingBehindAnotherTaskGetsMinusOneWhenANewSearchDropsIt)
{
    ModelRig rig;
    ASSERT_TRUE(rig.load());
    // Page 2 is held, so the drag and the activation below queue behind that task.
    rig.fake.addFault(held("/api/alpha/patches/", 2));
    rig.model->fetchMore(QModelIndex());
    ASSERT_TRUE(waitUntil([&] { return rig.fake.heldCount() == 1; }));
    QSignalSpy downloads(rig.model.get(), &LoomcrateModel::fileDownloaded);
    std::unique_ptr<LoomcrateFileMimeData> dragged(rig.model->createDragData(QPersistentModelIndex(rig.row(0))));
    const QPersistentModelIndex activated(rig.row(1));
    rig.model->downloadPatch(activated);
    ASSERT_NE(dragged, nullptr);

    // The drop reads the result while the new search waits for the page on its way.
    QTimer::singleShot(0, rig.model.get(), [&] {
        QTimer::singleShot(0, [&] { rig.fake.releaseHeld(); });
        rig.model->setQuery(loomcrate::QueryParams());
    });
    EXPECT_EQ(resultOf(*dragged), -1);
    EXPECT_TRUE(dragged->value(kOnlinePresetFormat).toByteArray().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return downloads.count() == 1; }));
    // The dropped activation is still answered with -1 and its row's record, id 102.
    EXPECT_EQ(downloads.at(0).at(1).toInt(), -1) << "the activation is answered, so the browser is enabled again";
    EXPECT_EQ(downloads.at(0).at(2).value<loomcrate::PatchExtended>().id, 102);
    dragged.reset(); // returns: the data was delivered
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    for (const zttest::FakeRequest &request : rig.fake.requests())
        EXPECT_EQ(request.path.rfind("/media/files/", 0), std::string::npos) << "the dropped tasks never ran";
}

TEST(LoomcrateModel, TheModelsEndDeliversToADragStillWaiting)
{
    auto rig = std::make_unique<ModelRig>();
    ASSERT_TRUE(rig->load());
    rig->fake.addFault(held("/api/alpha/patches/", 2));
    rig->model->fetchMore(QModelIndex());
    ASSERT_TRUE(waitUntil([&] { return rig->fake.heldCount() == 1; }));
    std::unique_ptr<LoomcrateFileMimeData> dragged(rig->model->createDragData(QPersistentModelIndex(rig->row(0))));
    ASSERT_NE(dragged, nullptr);
    QSignalSpy downloads(rig->model.get(), &LoomcrateModel::fileDownloaded);
    // Destroying the rig destroys the model while the drag still waits. The drag gets -1 and no
    // signal is emitted.
    rig.reset();
    EXPECT_EQ(resultOf(*dragged), -1);
    EXPECT_EQ(downloads.count(), 0) << "nothing is announced from a model on its way out";
}
