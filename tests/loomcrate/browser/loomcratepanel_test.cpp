// The Loomcrate panel over the fake service: the search syntax and the text written back after a
// term click, the sort order in the settings and in the requests, the status page and the results
// by state, the retry link, activations, the DPI, and the list view that keeps the status row out
// of the current index and the selection.

#include "browserrig.h"

#include "loomcrate/browser/loomcratelistview.h"
#include "loomcrate/browser/loomcratepanel.h"
#include "loomcrate/browser/loomcratesearch.h"
#include "loomcrate/browser/loomcratetexts.h"

#include "uicommon/uiscale.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

using namespace browser_test;

namespace {

// The panel over the fake, not shown until a test shows it.
struct PanelRig
{
    // Members are built in declaration order and destroyed in reverse, so the timings are in place
    // before the fake and the panel exist and stay until both are gone.
    ShortTimings timings;
    zttest::FakeLoomcrate fake;
    // Held in unique_ptrs so the destructor can tear the checker and the panel down in a chosen
    // order rather than in reverse declaration order.
    std::unique_ptr<LoomcratePanel> panel;
    std::unique_ptr<ModelChecker> checker;

    PanelRig()
    {
        // The panel talks to the fake through its base URL; building it sends nothing, since the
        // first request waits for the first show.
        panel = std::make_unique<LoomcratePanel>(QString::fromStdString(fake.baseUrl()));
        panel->resize(700, 600);
        // The offscreen platform warns about every top-level widget shown.
        checker = std::make_unique<ModelChecker>(panel->model(), QStringList{QStringLiteral("propagateSizeHints")});
    }
    // Any request the fake still holds is released before anything is torn down. The checker
    // watches the model the panel hands out, so it is reset before the panel that owns that model.
    ~PanelRig()
    {
        fake.releaseHeld();
        checker.reset();
        panel.reset();
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. A missing child fails the test with its object name and yields null.
    template <class T> T *child(const char *name) const
    {
        T *found = panel->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit *search() const { return child<QLineEdit>("txtSearch"); }
    QComboBox *orderBy() const { return child<QComboBox>("orderBy"); }
    QLabel *status() const { return child<QLabel>("statusLabel"); }
    LoomcrateListView *list() const { return panel->listView(); }
    LoomcrateModel *model() const { return panel->model(); }

    // The lambda captures by reference, so each poll of waitUntil reads the model's current state.
    bool waitForState(LoomcrateModel::State state)
    {
        return waitUntil([&] { return model()->state() == state; });
    }
    // Shown, initialised and the first page listed.
    bool showAndLoad()
    {
        // Showing is what starts the service requests, so the wait ends once initialisation and
        // the first page are both done.
        panel->show();
        return waitForState(LoomcrateModel::STATE_IDLING);
    }
    // The first page of the last search (the list asks for more pages of its own once its last
    // card shows).
    loomcrate::Patch patchAt(int row) const
    {
        // The patch travels in the model as a QVariant under ROLE_PATCH and is unwrapped here; an
        // out-of-range row gives an invalid index.
        return model()->index(row, 0).data(LoomcrateModel::ROLE_PATCH).value<loomcrate::Patch>();
    }
    // Shown and loaded, with the next page on its way and held: the status row follows the patches.
    bool loadWithMoreHeld()
    {
        // The fault holds a patches request back, so the next page stays pending and the model
        // stays in its querying-more state with the status row at the end.
        fake.addFault(held("/api/alpha/patches/", 2));
        panel->show();
        // The list may ask for the next page by itself once the first one shows.
        if (!waitUntil([&] { return model()->state() == LoomcrateModel::STATE_IDLING || fake.heldCount() == 1; }))
            return false;
        // When the list has not asked for the next page by itself, it is requested here on the
        // root index so that the held request does come.
        if (model()->state() == LoomcrateModel::STATE_IDLING)
            model()->fetchMore(QModelIndex());
        // Both must hold: one request held by the fake, and the model waiting on it rather than
        // idle.
        return waitUntil([&] { return fake.heldCount() == 1; }) &&
               model()->state() == LoomcrateModel::STATE_QUERYING_MORE;
    }
    // The first page of the last search (the list asks for more pages of its own once its last
    // card shows).
    std::string lastPage() const
    {
        const std::vector<std::string> pages = firstPages();
        // An empty string stands for no first-page request seen yet, so a comparison against an
        // expected target then fails instead of throwing.
        return pages.empty() ? std::string() : pages.back();
    }
    std::vector<std::string> firstPages() const
    {
        // Every target the fake received for the patches endpoint, in the order sent, filtered to
        // first pages only.
        std::vector<std::string> pages;
        for (const std::string &target : targets(fake, "/api/alpha/patches/")) {
            // "&page=1" is seven characters. The size check keeps compare's start position in
            // range, and the suffix test keeps "...&page=1" but drops "&page=2" and "&page=10".
            if (target.size() > 7 && target.compare(target.size() - 7, 7, "&page=1") == 0)
                pages.push_back(target);
        }
        return pages;
    }
    // Which of the two pages shows: true for the results, false for the status frame.
    bool resultsShown() const
    {
        // The search box's visibility decides which page is expected. Each other results widget
        // must agree with it, and the status frame must show exactly when they do not.
        const bool results = !child<QLineEdit>("txtSearch")->isHidden();
        for (const char *name : {"btnSearch", "orderByLabel", "orderBy", "lcview"})
            EXPECT_EQ(!panel->findChild<QWidget *>(QLatin1String(name))->isHidden(), results) << name;
        EXPECT_EQ(child<QFrame>("statusFrame")->isHidden(), results);
        return results;
    }
};

// The next widget that takes focus by Tab (the search box's clear button takes none).
QWidget *nextTabStop(QWidget *widget)
{
    // Walks the focus chain past widgets whose policy lacks TabFocus. It stops on coming back
    // round to the start, returning the widget itself, or on a null link.
    QWidget *next = widget->nextInFocusChain();
    while (next && next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

loomcrate::TaxonomyInline termOf(int id, const char *slug)
{
    // The slug fills both string fields of the term.
    return loomcrate::TaxonomyInline{id, slug, slug};
}

} // namespace

TEST(LoomcrateSearchText, ReadsPrefixedWordsAndLeavesTheRestAsFreeText)
{
    // Only these slugs are known. "bob" and "pad" are absent, so an author or category naming them
    // is not turned into an id.
    const LoomcrateIdsBySlug slugs = {{QStringLiteral("arp"), 12}, {QStringLiteral("pads"), 13},
                                      {QStringLiteral("eve"), 40}};
    struct Case
    {
        const char *name;
        const char *text;
        std::vector<int> categories;
        std::vector<int> authors;
        const char *search; // null: not set
        int64_t before;     // 0: not set
        // 0: not set, as for before.
        int64_t after;
    };
    // In the first case, "author:bob" has no known slug, so "bob" joins "synth" as free text. In
    // the fourth, 02:00 at +02:00 is midnight UTC, the same 1609459200 as the first case's before.
    // In "spaces and a prefix alone", the empty "category:" is dropped and the words are joined by
    // single spaces.
    const Case cases[] = {
        {"the example", "synth category:arp author:bob before:2021-01-01T00:00:00+00:00", {12}, {}, "synth bob",
         1609459200, 0},
        {"prefixes are case-sensitive", "Category:arp", {}, {}, "Category:arp", 0, 0},
        {"a date alone is dropped", "before:2021-01-01", {}, {}, nullptr, 0, 0},
        {"after with an offset", "after:2021-01-01T02:00:00+02:00", {}, {}, nullptr, 0, 1609459200},
        {"known author, two categories", "category:arp author:eve category:pads", {12, 13}, {40}, nullptr, 0, 0},
        {"spaces and a prefix alone", "  warm   category:  pad ", {}, {}, "warm pad", 0, 0},
        {"tag: is free text", "tag:warm", {}, {}, "tag:warm", 0, 0},
        {"nothing", "", {}, {}, nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const loomcrate::QueryParams params = parseSearchText(QString::fromUtf8(c.text), slugs);
        EXPECT_EQ(params.categories(), c.categories);
        // A filter counts as set exactly when the table expects ids for it, so an empty list must
        // leave the key unset rather than set to nothing.
        EXPECT_EQ(params.isSet(loomcrate::KEY_CATEGORIES), !c.categories.empty());
        EXPECT_EQ(params.authors(), c.authors);
        EXPECT_EQ(params.isSet(loomcrate::KEY_SEARCH), c.search != nullptr);
        if (c.search) {
            EXPECT_EQ(params.search(), c.search);
        }
        EXPECT_EQ(params.isSet(loomcrate::KEY_BEFORE), c.before != 0);
        EXPECT_EQ(params.before(), c.before);
        EXPECT_EQ(params.isSet(loomcrate::KEY_AFTER), c.after != 0);
        EXPECT_EQ(params.after(), c.after);
    }
}

// Text is rebuilt in a fixed order: free text, before, after, author, category, tag. Dates are
// written in UTC with a Z suffix, so 1609459200 becomes 2021-01-01T00:00:00Z.
TEST(LoomcrateSearchText, IsWrittenBackFromTheParametersWithTheTermsSlugs)
{
    const LoomcrateTermsById terms = {{12, termOf(12, "arp")}, {40, termOf(40, "eve")}, {601, termOf(601, "warm")}};
    loomcrate::QueryParams params;
    params.setSearch("synth lead");
    params.setBefore(1609459200);
    params.setAfter(1577836800);
    // Author 99 has no entry in the terms, so only "author:eve" is written.
    params.setAuthors({40, 99});
    params.setCategories({12});
    params.setTags({601});
    // Neither the order nor the platforms have a prefix in the search text, so they leave no trace
    // in it.
    params.setOrder(loomcrate::ORDER_ASC);
    params.setPlatforms({7});
    EXPECT_EQ(searchTextFor(params, terms),
              QStringLiteral("synth lead before:2021-01-01T00:00:00Z after:2020-01-01T00:00:00Z author:eve "
                             "category:arp tag:warm"));
    // Parameters with nothing set give empty text.
    EXPECT_EQ(searchTextFor(loomcrate::QueryParams(), terms), QString());
}

TEST(LoomcratePanel, TheFormHasItsNamesTextsAndTabOrder)
{
    PanelRig rig;
    EXPECT_EQ(rig.panel->windowTitle(), QStringLiteral("Loomcrate"));
    EXPECT_EQ(rig.search()->placeholderText(), QStringLiteral("Search presets..."));
    EXPECT_TRUE(rig.search()->isClearButtonEnabled());
    EXPECT_EQ(rig.child<QPushButton>("btnSearch")->text(), QStringLiteral("Search"));
    EXPECT_EQ(rig.child<QLabel>("orderByLabel")->text(), QStringLiteral("Sort:"));
    // The buddy lets the label's mnemonic move focus to the sort box.
    EXPECT_EQ(rig.child<QLabel>("orderByLabel")->buddy(), rig.orderBy());
    QStringList items;
    for (int i = 0; i < rig.orderBy()->count(); ++i)
        items << rig.orderBy()->itemText(i);
    // Eight entries in field pairs, descending (U+02C5) before ascending (U+02C4). Indexes run 0
    // modified desc, 1 modified asc, 2 views desc, 3 views asc, 4 downloads desc, 5 downloads asc,
    // 6 likes desc, 7 likes asc.
    EXPECT_EQ(items, (QStringList{QStringLiteral("Modified \u02c5"), QStringLiteral("Modified \u02c4"),
                                  QStringLiteral("Views \u02c5"), QStringLiteral("Views \u02c4"),
                                  QStringLiteral("Downloads \u02c5"), QStringLiteral("Downloads \u02c4"),
                                  QStringLiteral("Likes \u02c5"), QStringLiteral("Likes \u02c4")}));
    // The sort box takes the button's hinted height so the two line up in the row.
    EXPECT_EQ(rig.orderBy()->height(), rig.child<QPushButton>("btnSearch")->sizeHint().height());
    // The loading text ends in the spinner character, "-" before any spinner step.
    EXPECT_EQ(rig.status()->text(), QStringLiteral("Loading presets from Loomcrate -"));
    EXPECT_EQ(nextTabStop(rig.search()), rig.child<QPushButton>("btnSearch"));
    EXPECT_EQ(nextTabStop(rig.child<QPushButton>("btnSearch")), rig.orderBy());
    EXPECT_EQ(nextTabStop(rig.orderBy()), rig.list());
    EXPECT_EQ(rig.list()->objectName(), QStringLiteral("lcview"));
}

// Constructing the panel, or running the event loop, must not start a request; only the first show
// does.
TEST(LoomcratePanel, NothingReachesTheNetworkBeforeTheFirstShow)
{
    PanelRig rig;
    // Lets any queued work run, so a request started from a queued call would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.fake.requestCount(), 0);
    EXPECT_EQ(rig.model()->state(), LoomcrateModel::STATE_NONE);
    EXPECT_FALSE(rig.resultsShown());

    ASSERT_TRUE(rig.showAndLoad());
    EXPECT_TRUE(rig.resultsShown());
    // The default search asks for five patches per page, newest modified first, for platform 7.
    EXPECT_EQ(rig.lastPage(), "/api/alpha/patches/?per_page=5&order=desc&orderby=modified&platforms=7&page=1");
    // A later show does nothing once the results are there.
    const int requests = rig.fake.requestCount();
    rig.panel->hide();
    rig.panel->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.fake.requestCount(), requests);
}

TEST(LoomcratePanel, TheSortOrderIsStoredAndSentWithTheSearch)
{
    // A temporary folder keeps the test's settings file away from real ones and removes it
    // afterwards.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings settings(folder.filePath(QStringLiteral("editor.ini")), QSettings::IniFormat);
    PanelRig rig;
    const struct
    {
        const char *stored;
        int index;
    } cases[] = {{"like_count_asc", 7}, {"xyz", 0}, {"view_count_desc", 2}, {"download_count_ascending", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        settings.setValue(QStringLiteral("loomcrate/order_by"), QString::fromLatin1(c.stored));
        rig.panel->restoreSettings(settings);
        EXPECT_EQ(rig.orderBy()->currentIndex(), c.index);
    }
    settings.remove(QStringLiteral("loomcrate/order_by"));
    // With no stored value the panel returns to index 0 rather than keeping the previous case's 5.
    rig.panel->restoreSettings(settings);
    EXPECT_EQ(rig.orderBy()->currentIndex(), 0) << "default modified_desc";

    ASSERT_TRUE(rig.showAndLoad());
    // Index 3 is views ascending; the search built afterwards carries order=asc and
    // orderby=view_count.
    rig.orderBy()->setCurrentIndex(3);
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(rig.lastPage(), "/api/alpha/patches/?per_page=5&order=asc&orderby=view_count&platforms=7&page=1");
    rig.panel->saveSettings(settings);
    // The setting is stored as the field name joined to "asc" or "desc".
    EXPECT_EQ(settings.value(QStringLiteral("loomcrate/order_by")).toString(), QStringLiteral("view_count_asc"));
}

TEST(LoomcratePanel, ASortChosenBeforeTheServiceAnswersIsUsedByTheFirstSearch)
{
    PanelRig rig;
    // Index 6 is likes descending, chosen while no request has been sent yet.
    rig.orderBy()->setCurrentIndex(6);
    EXPECT_EQ(rig.fake.requestCount(), 0);
    ASSERT_TRUE(rig.showAndLoad());
    // Exactly one first page is expected, so the stored choice replaces the default instead of
    // adding a second search.
    EXPECT_EQ(rig.firstPages(), std::vector<std::string>{
                                    "/api/alpha/patches/?per_page=5&order=desc&orderby=like_count&platforms=7&page=1"});
}

TEST(LoomcratePanel, ATypedSearchAndTheClearButtonSearchAgain)
{
    PanelRig rig;
    ASSERT_TRUE(rig.showAndLoad());
    // A word of the first patch's title and its category, known from the results by its slug.
    const loomcrate::Patch first = rig.patchAt(0);
    // Takes the title up to its first space; a title without one gives npos and substr then keeps
    // the whole title.
    const std::string word = first.title.substr(0, first.title.find(' '));
    const loomcrate::TaxonomyInline category = first.categories.at(0);
    // Free text plus a known category slug, which the parser turns into the category's id.
    rig.search()->setText(QString::fromStdString(word + " category:" + category.slug));
    QTest::keyClick(rig.search(), Qt::Key_Return);
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    // The word goes out as search, and the slug comes back as the category's numeric id placed
    // after orderby.
    EXPECT_EQ(rig.lastPage(), "/api/alpha/patches/?per_page=5&search=" + word +
                                  "&order=desc&orderby=modified&categories=" + std::to_string(category.id) +
                                  "&platforms=7&page=1");
    // The filtered results still start with the patch the word and category came from.
    EXPECT_EQ(rig.patchAt(0).id, first.id);

    // Qt gives the line edit's built-in clear action this object name; triggering it empties the
    // box the way a click on the button does.
    auto *clear = rig.search()->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
    ASSERT_NE(clear, nullptr);
    clear->trigger();
    // Three first pages: the one from the show, the typed search, and the search that clearing
    // starts.
    ASSERT_TRUE(waitUntil([&] { return rig.firstPages().size() == 3; }));
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(rig.lastPage(), "/api/alpha/patches/?per_page=5&order=desc&orderby=modified&platforms=7&page=1");
}

TEST(LoomcratePanel, APressOnATermSearchesForItAndWritesItInTheBox)
{
    PanelRig rig;
    // A fixed DPI keeps the delegate's card layout, and so the token positions, the same from run
    // to run.
    setDpiProvider([] { return 96.0; });
    ASSERT_TRUE(rig.showAndLoad());
    // The first card's terms: "by", the author, ", tags:", its category (3), its tag (4).
    auto press = [&](int token) {
        const QModelIndex first = rig.model()->index(0, 0);
        QStyleOptionViewItem option;
        option.initFrom(rig.list()->viewport());
        option.rect = rig.list()->visualRect(first);
        const auto &layout = rig.panel->delegate()->layoutFor(option, first);
        const QPoint at = option.rect.topLeft() + layout.tokens.at(token).rect.center().toPoint();
        // The pointer is moved onto the token before the click, so the viewport sees it there
        // before the press arrives.
        QMouseEvent move(QEvent::MouseMove, at, rig.list()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(rig.list()->viewport(), &move);
        QTest::mouseClick(rig.list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    const loomcrate::TaxonomyInline category = rig.patchAt(0).categories.at(0);
    // Cleared so that firstPages counts only the search the press starts.
    rig.fake.clearRequests();
    press(3);
    ASSERT_TRUE(waitUntil([&] { return rig.firstPages().size() == 1; }));
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    // The box holds just the term's prefix and slug, replacing whatever text was there.
    EXPECT_EQ(rig.search()->text(), QString::fromStdString("category:" + category.slug));
    EXPECT_EQ(rig.lastPage(), "/api/alpha/patches/?per_page=5&order=desc&orderby=modified&categories=" +
                                  std::to_string(category.id) + "&platforms=7&page=1");

    const loomcrate::TaxonomyInline tag = rig.patchAt(0).tags.at(0);
    rig.fake.clearRequests();
    press(4);
    ASSERT_TRUE(waitUntil([&] { return rig.firstPages().size() == 1; }));
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(rig.search()->text(), QString::fromStdString("tag:" + tag.slug));
    // The tag id goes out as tags, after platforms, with no free text.
    EXPECT_EQ(rig.lastPage(), "/api/alpha/patches/?per_page=5&order=desc&orderby=modified&platforms=7&tags=" +
                                  std::to_string(tag.id) + "&page=1");

    // Search sends the word as free text (the fake finds nothing for it).
    QTest::mouseClick(rig.child<QPushButton>("btnSearch"), Qt::LeftButton);
    // Two first pages since the clear: the tag press and this button search.
    ASSERT_TRUE(waitUntil([&] { return rig.firstPages().size() == 2; }));
    // The box's "tag:" text is free text to the parser, so it is sent as search with the colon
    // percent-encoded as %3a.
    EXPECT_EQ(rig.lastPage(), "/api/alpha/patches/?per_page=5&search=tag%3a" + tag.slug +
                                  "&order=desc&orderby=modified&platforms=7&page=1");
    // Resets the DPI provider so later tests do not inherit 96.
    setDpiProvider({});
}

TEST(LoomcratePanel, TheStatusPageShowsUntilTheResultsAndOffersARetry)
{
    PanelRig rig;
    // The categories request fails with 503 once only, so the retry below initialises normally.
    rig.fake.addFault([] {
        zttest::FakeLoomcrateFault down = fault("/api/alpha/categories/", 503);
        down.times = 1;
        return down;
    }());
    rig.panel->show();
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_INITIALIZING_ERROR));
    EXPECT_FALSE(rig.resultsShown());
    const QString page = rig.status()->text();
    // The page shows code -1 although the service answered 503; the HTTP status appears only in
    // the reason.
    EXPECT_TRUE(page.contains(QStringLiteral("(code -1)"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("Please double-check whether the network is up.")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"retry\">Retry?</a>")));

    // Another link does nothing; "retry" initialises again.
    emit rig.status()->linkActivated(QStringLiteral("elsewhere"));
    EXPECT_EQ(rig.model()->state(), LoomcrateModel::STATE_INITIALIZING_ERROR);
    QSignalSpy states(rig.model(), &LoomcrateModel::stateChanged);
    emit rig.status()->linkActivated(QStringLiteral("retry"));
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_TRUE(rig.resultsShown());
    // At least one full page of five patches is listed after the retry.
    EXPECT_GE(rig.model()->rowCount(), 5);

    // While a search runs the status page shows the spinner; states 5 to 7 show the results.
    QStringList shown;
    bool resultsWhileQuerying = true;
    // Holds the next patches request, so the search stays running while the spinner turns.
    rig.fake.addFault(held("/api/alpha/patches/"));
    // Records the status text and whether the results page showed at each spinner step of the held
    // search.
    QObject::connect(rig.model(), &LoomcrateModel::progressIndicatorUpdated, [&](char) {
        shown << rig.status()->text();
        resultsWhileQuerying = resultsWhileQuerying && rig.resultsShown();
    });
    QTest::mouseClick(rig.child<QPushButton>("btnSearch"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown.size() >= 4; })); // a whole turn
    // At no spinner step did the results page show; the status page covers the whole running
    // search.
    EXPECT_FALSE(resultsWhileQuerying);
    // "|" is one of the spinner characters, so it appears in at least one recorded step.
    EXPECT_TRUE(shown.contains(QStringLiteral("Loading presets from Loomcrate |")));
    // Only after the held request is answered does the search finish and the results page return.
    rig.fake.releaseHeld();
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_TRUE(rig.resultsShown());
}

TEST(LoomcratePanel, AnActivatedPatchIsDeliveredWithItsFirstFile)
{
    PanelRig rig;
    ASSERT_TRUE(rig.showAndLoad());
    // patchDownloaded is declared on LoomcrateBrowser, which is how the spy reaches the panel's
    // signal.
    QSignalSpy downloads(rig.panel.get(), &LoomcrateBrowser::patchDownloaded);
    // Holds the file download, so the panel's disabled state can be seen while it runs.
    rig.fake.addFault(held("/media/files/"));
    const QModelIndex second = rig.model()->index(1, 0);
    const int id = rig.patchAt(1).id;
    // Emitting activated directly drives the same handler as a double-click or Enter on the second
    // card.
    emit rig.list()->activated(second);
    // The panel is disabled as soon as the activation is handled, before any answer arrives.
    EXPECT_FALSE(rig.panel->isEnabled()) << "disabled until the download ends";
    ASSERT_TRUE(waitUntil([&] { return rig.fake.heldCount() == 1; }));
    EXPECT_FALSE(rig.panel->isEnabled());
    rig.fake.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return downloads.count() == 1; }));
    EXPECT_TRUE(rig.panel->isEnabled());
    // Arguments in order: the extended patch, a 320x200 image, a 160x160 pixmap, the result code
    // (0 on success), the file, and its bytes.
    const QList<QVariant> &args = downloads.at(0);
    EXPECT_EQ(args.at(0).value<loomcrate::PatchExtended>().id, id);
    EXPECT_EQ(args.at(1).value<QImage>().size(), QSize(320, 200));
    EXPECT_EQ(args.at(2).value<QPixmap>().size(), QSize(160, 160));
    EXPECT_EQ(args.at(3).toInt(), 0);
    EXPECT_EQ(args.at(4).value<loomcrate::File>().filename, "patch-" + std::to_string(id) + ".ztp");
    EXPECT_EQ(args.at(5).toByteArray(), QByteArray("ZTP fake preset ") + QByteArray::number(id));

    // A failed download: a default file and the negative code.
    rig.fake.clearFaults();
    rig.fake.addFault(fault("/media/files/", 404));
    emit rig.list()->activated(rig.model()->index(2, 0));
    ASSERT_TRUE(waitUntil([&] { return downloads.count() == 2; }));
    EXPECT_TRUE(rig.panel->isEnabled());
    // On failure the code is negative, -4 here, and the file argument is a default-constructed
    // File.
    EXPECT_EQ(downloads.at(1).at(3).toInt(), -4);
    EXPECT_EQ(downloads.at(1).at(4).value<loomcrate::File>(), loomcrate::File());
}

TEST(LoomcratePanel, ActivatingTheStatusRowDoesNothing)
{
    PanelRig rig;
    ASSERT_TRUE(rig.loadWithMoreHeld());
    // While the next page is pending, the last row is the busy-indicator status row rather than a
    // patch.
    const int status = rig.model()->rowCount() - 1;
    ASSERT_EQ(rig.model()->index(status, 0).data(LoomcrateModel::ROLE_TYPE).toInt(),
              int(LoomcrateModel::TYPE_BUSY_INDICATOR));
    // Spies on the model's fileDownloaded, since a download started from the status row would be
    // reported there.
    QSignalSpy downloads(rig.model(), &LoomcrateModel::fileDownloaded);
    // Cleared so that any request the activation might start would show in the count.
    rig.fake.clearRequests();
    emit rig.list()->activated(rig.model()->index(status, 0));
    EXPECT_TRUE(rig.panel->isEnabled());
    // Lets queued work run before the counts are read, so a deferred download would still be
    // caught.
    QCoreApplication::processEvents();
    EXPECT_EQ(downloads.count(), 0);
    EXPECT_EQ(rig.fake.requestCount(), 0);
}

TEST(LoomcratePanel, TheListKeepsTheStatusRowOutOfTheCurrentIndexAndTheSelection)
{
    PanelRig rig;
    ASSERT_TRUE(rig.loadWithMoreHeld());
    const QModelIndex patch = rig.model()->index(2, 0);
    const QModelIndex status = rig.model()->index(rig.model()->rowCount() - 1, 0);
    // The patch row becomes current first; the status row is then offered as current.
    rig.list()->setCurrentIndex(patch);
    rig.list()->setCurrentIndex(status);
    // Setting the status row as current is ignored, so the patch row stays current.
    EXPECT_EQ(rig.list()->currentIndex(), patch);
    rig.list()->selectionModel()->select(status, QItemSelectionModel::ClearAndSelect);
    // ClearAndSelect on the status row is ignored as a whole: the earlier selection of the patch
    // is neither cleared nor joined by the status row.
    EXPECT_EQ(rig.list()->selectionModel()->selectedIndexes(), QModelIndexList{patch});
}

TEST(LoomcratePanel, ANewDpiScalesTheMinimumHeightAndTheSearchBoxMargin)
{
    PanelRig rig;
    setDpiProvider([] { return 144.0; });
    // The scale factor is saved so it can be put back at the end for later tests.
    const double zoom = uiScaleFactor();
    setUiScaleFactor(1.0 / 96);
    rig.panel->onDpiChanged(144);
    // At 144 DPI the sizes are 1.5 times those at 96: a minimum height of 180 becomes 270, and a
    // margin of 6 becomes 9.
    EXPECT_EQ(rig.panel->minimumHeight(), 270);
    EXPECT_EQ(rig.search()->textMargins().left(), 9);
    setDpiProvider([] { return 96.0; });
    rig.panel->onDpiChanged(96);
    EXPECT_EQ(rig.panel->minimumHeight(), 180);
    EXPECT_EQ(rig.search()->textMargins().left(), 6);
    setDpiProvider({});
    // Restores the provider and the saved factor.
    setUiScaleFactor(zoom);
}

// The error page and the error row say why: after "(code -1)" the service's address and its
// answer. "Retry?" shows the loading message at once, and an error that comes back sooner than the
// retry is seen waits for it.
TEST(LoomcratePanelErrors, TheErrorPageSaysWhyAndARetryShowsThatItRuns)
{
    PanelRig rig;
    // With no times limit the 503 comes back on every attempt, so each retry ends in the error
    // state again.
    rig.fake.addFault(fault("/api/alpha/categories/", 503));
    rig.panel->show();
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_INITIALIZING_ERROR));
    const QString reason = QStringLiteral("Loomcrate at %1 answered with HTTP status 503.")
                               .arg(QString::fromStdString(rig.fake.baseUrl()));
    // The page is exactly the helper's HTML for code -1 and this reason, with the reason in a
    // paragraph of its own.
    EXPECT_EQ(rig.status()->text(), loomcrateErrorHtml(-1, reason));
    EXPECT_TRUE(rig.status()->text().contains(QStringLiteral("Nothing could be loaded from Loomcrate (code -1)</p><p>") +
                                              reason + QStringLiteral("</p>")))
        << rig.status()->text().toStdString();

    // Retried with the error held back for good: the loading message stays though the error is back.
    LoomcrateBrowserTimings timings = loomcrateBrowserTimings();
    // The first call sets only the long retry delay; the second replaces the timings with the long
    // spinner period as well.
    timings.retryShown = std::chrono::hours(1);
    setLoomcrateBrowserTimings(timings);
    timings.spinnerPeriod = std::chrono::hours(1); // no spinner step puts the message up instead
    setLoomcrateBrowserTimings(timings);
    // The request count before the retry, so the wait below can see the retry's requests arrive.
    const int requests = rig.fake.requestCount();
    emit rig.status()->linkActivated(QStringLiteral("retry"));
    // The loading text appears synchronously when the link is activated, with the model's current
    // spinner character.
    EXPECT_EQ(rig.status()->text(), loomcrateLoadingText(rig.model()->spinnerCharacter()));
    ASSERT_TRUE(waitUntil([&] { return rig.fake.requestCount() > requests; }));
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_INITIALIZING_ERROR));
    // Lets any queued update run, so a deferred switch back to the error page would show here.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.status()->text(), loomcrateLoadingText(rig.model()->spinnerCharacter()));

    // Held back for no time: the error page at once.
    timings.retryShown = std::chrono::milliseconds(0);
    setLoomcrateBrowserTimings(timings);
    emit rig.status()->linkActivated(QStringLiteral("retry"));
    // Waits for the retry to start initialising before waiting for its failure, so the earlier
    // error state does not end the second wait at once.
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_INITIALIZING));
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_INITIALIZING_ERROR));
    EXPECT_EQ(rig.status()->text(), loomcrateErrorHtml(-1, reason));
    // The plain-text form joins the same parts as sentences, ending with a prompt to click instead
    // of a link.
    EXPECT_EQ(loomcrateErrorPlainText(-1, reason),
              QStringLiteral("Nothing could be loaded from Loomcrate (code -1). ") + reason +
                  QStringLiteral(" Please double-check whether the network is up. Click to retry."));
}
