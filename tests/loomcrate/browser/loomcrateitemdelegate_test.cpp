// The card delegate: card layouts (terms, narrow cards, statistics, shortened terms), the cache
// kept per width, clicks on terms and on the error row, drags through the replaceable runner, and
// the thumbnail as drawn. Offscreen, at the design scale (96 DPI, 100 %).

#include "browserrig.h"

#include "document/loomcratefilemimedata.h"
#include "uicommon/uiscale.h"

#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QWheelEvent>

using namespace browser_test;
using zttest::FakePatch;

namespace {

constexpr double kScaleL = 80; // the thumbnail's side at the design scale
constexpr double kScaleM = 6;  // the margin

// The design scale whatever the offscreen screen says; put back afterwards.
class DesignScale
{
public:
    DesignScale() { setDpiProvider([] { return 96.0; }); }
    ~DesignScale() { setDpiProvider({}); }
};

// A model row made for layout tests: a patch with these terms, shown by a model of its own.
loomcrate::Patch patchWith(std::vector<loomcrate::TaxonomyInline> categories,
                           std::vector<loomcrate::TaxonomyInline> tags)
{
    loomcrate::Patch patch;
    patch.id = 1;
    patch.title = "Warm Pad";
    patch.excerpt = "Line one\r\nline  two   with  spaces";
    patch.author = {41, "bob", "Bob Moog"};
    patch.categories = std::move(categories);
    patch.tags = std::move(tags);
    patch.updated_at = 1600000000;
    patch.download_count = 12;
    return patch;
}

std::vector<QString> tokenTexts(const LoomcrateItemDelegate::ItemLayout &layout)
{
    std::vector<QString> texts;
    for (const LoomcrateItemDelegate::TagToken &token : layout.tokens)
        texts.push_back(token.text);
    return texts;
}

// The centre of a token in the list's viewport.
QPoint tokenCentre(const ListRig &rig, int row, int token)
{
    const QStyleOptionViewItem option = rig.option(row);
    const auto &layout = rig.delegate->layoutFor(option, rig.row(row));
    return option.rect.topLeft() + layout.tokens.at(token).rect.center().toPoint();
}

// The mouse moved over the viewport with no button held.
void hover(QWidget *viewport, const QPoint &at)
{
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// Layout tests run on rows of a model over the fake whose first patch is replaced.
struct CardRig : ListRig
{
    DesignScale scale;

    explicit CardRig(const loomcrate::Patch &first)
    {
        std::vector<FakePatch> patches = fake.patches();
        nlohmann::json &listed = patches[0].listed;
        listed["title"] = first.title;
        listed["excerpt"] = first.excerpt;
        listed["author"] = {{"id", first.author.id}, {"slug", first.author.slug}, {"name", first.author.name}};
        auto terms = [](const std::vector<loomcrate::TaxonomyInline> &list) {
            nlohmann::json array = nlohmann::json::array();
            for (const auto &t : list)
                array.push_back({{"id", t.id}, {"slug", t.slug}, {"name", t.name}});
            return array;
        };
        listed["categories"] = terms(first.categories);
        listed["tags"] = terms(first.tags);
        listed["updated_at"] = "2020-09-13T12:26:40+00:00"; // 1600000000
        listed["download_count"] = first.download_count;
        fake.setPatches(patches);
        EXPECT_TRUE(load());
    }

    QStyleOptionViewItem optionAt(int width) const
    {
        QStyleOptionViewItem made = option(0);
        made.rect = QRect(0, 0, width, 10);
        return made;
    }
};

} // namespace

TEST(LoomcrateItemDelegate, TermsAreByTheAuthorThenCategoriesThenTags)
{
    FixedNow now(QDateTime::fromSecsSinceEpoch(1600000100, Qt::UTC));
    CardRig rig(patchWith({{3, "arp", "Arp"}, {4, "bass", "Bass"}}, {{9, "warm", "Warm"}}));
    const auto &layout = rig.delegate->layoutFor(rig.optionAt(600), rig.row(0));
    EXPECT_EQ(tokenTexts(layout),
              (std::vector<QString>{"by", "bob moog", ", tags:", "arp", "bass", "warm"}));
    const std::vector<LoomcrateItemDelegate::TagType> types = {
        LoomcrateItemDelegate::TT_PLAIN_TEXT, LoomcrateItemDelegate::TT_AUTHOR, LoomcrateItemDelegate::TT_PLAIN_TEXT,
        LoomcrateItemDelegate::TT_CATEGORY,   LoomcrateItemDelegate::TT_CATEGORY, LoomcrateItemDelegate::TT_TAG};
    for (int i = 0; i < layout.tokens.size(); ++i)
        EXPECT_EQ(layout.tokens[i].type(), types[size_t(i)]) << i;
    EXPECT_EQ(layout.tokens[3].term.id, 3);
    EXPECT_EQ(layout.tokens[1].term.slug, "bob");
    // One line: each term right of the one before; no space between the author and ", tags:".
    for (int i = 1; i < layout.tokens.size(); ++i) {
        EXPECT_EQ(layout.tokens[i].rect.top(), layout.tokens[0].rect.top()) << i;
        EXPECT_GE(layout.tokens[i].rect.left(), layout.tokens[i - 1].rect.right()) << i;
    }
    EXPECT_EQ(layout.tokens[2].rect.left(), layout.tokens[1].rect.right());
    EXPECT_EQ(layout.tokens[4].rect.left(), layout.tokens[3].rect.right() + 8);

    EXPECT_EQ(layout.title, QStringLiteral("WARM PAD"));
    EXPECT_EQ(layout.description, QStringLiteral("Line one line two with spaces"));
    EXPECT_EQ(layout.statistics, QStringLiteral("modified: A few minutes ago, downloads: 12"));
    EXPECT_EQ(layout.thumbnail, QRectF(kScaleM, kScaleM, kScaleL, kScaleL)) << "row 0 starts a margin down";
    EXPECT_GE(layout.titleRect.left(), kScaleM + kScaleL);
    const QFontMetricsF metrics(rig.delegate->textFont(), rig.list.viewport());
    EXPECT_EQ(layout.terms.top(), layout.titleRect.bottom());
    EXPECT_EQ(layout.descriptionRect.top(), layout.terms.bottom() + metrics.leading());
    EXPECT_EQ(layout.statisticsRect.top(), layout.descriptionRect.bottom() + metrics.leading());
    EXPECT_EQ(layout.size.width(), 600);
    EXPECT_GE(layout.size.height(), int(kScaleL + kScaleM));
}

TEST(LoomcrateItemDelegate, ACardNarrowerThanTheThumbnailAndMarginsShowsOnlyTheThumbnail)
{
    CardRig rig(patchWith({{3, "arp", "Arp"}}, {}));
    const int narrow = int(kScaleL + 4 * kScaleM); // not wider than L + 4m
    const auto &layout = rig.delegate->layoutFor(rig.optionAt(narrow), rig.row(0));
    EXPECT_EQ(layout.thumbnail, QRectF(0, 0, kScaleL, kScaleL));
    EXPECT_TRUE(layout.tokens.isEmpty());
    EXPECT_TRUE(layout.titleRect.isEmpty());
    EXPECT_TRUE(layout.descriptionRect.isEmpty());
    EXPECT_TRUE(layout.statisticsRect.isEmpty());
    EXPECT_EQ(layout.size, QSize(int(kScaleL), int(kScaleL)));

    const auto &wider = rig.delegate->layoutFor(rig.optionAt(narrow + 1), rig.row(0));
    EXPECT_FALSE(wider.tokens.isEmpty());
}

TEST(LoomcrateItemDelegate, ATermWiderThanTheColumnIsShortenedOnALineOfItsOwn)
{
    const std::string longName(200, 'x');
    CardRig rig(patchWith({{3, "arp", "Arp"}, {5, "long", longName}}, {{9, "warm", "Warm"}}));
    const auto &layout = rig.delegate->layoutFor(rig.optionAt(400), rig.row(0));
    ASSERT_EQ(layout.tokens.size(), 6);
    const auto &arp = layout.tokens[3];
    const auto &shortened = layout.tokens[4];
    const auto &warm = layout.tokens[5];
    const double column = 400 - (kScaleL + kScaleM + 3);
    EXPECT_TRUE(shortened.text.endsWith(QChar(0x2026))) << shortened.text.toStdString();
    EXPECT_LE(shortened.rect.width(), column);
    EXPECT_EQ(shortened.rect.left(), kScaleL + kScaleM + 3) << "at the column's left edge";
    EXPECT_GT(shortened.rect.top(), arp.rect.top());
    EXPECT_GT(warm.rect.top(), shortened.rect.top()) << "the next term starts a new line";
    EXPECT_EQ(warm.rect.left(), shortened.rect.left());
    EXPECT_TRUE(layout.terms.contains(shortened.rect));
}

TEST(LoomcrateItemDelegate, LayoutsOfAWidthComeBackFromTheCacheUntilTheyExpire)
{
    CardRig rig(patchWith({{3, "arp", "Arp"}}, {}));
    // Only the sizes asked for here: the list lets go of the model (its layouts, at its own width,
    // would count as a change of width each time, and it may have asked for the next page).
    rig.list.setModel(nullptr);
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    const int rows = rig.model->rowCount();
    rig.delegate->invalidateLayout();
    LoomcrateBrowserTimings timings = loomcrateBrowserTimings();
    timings.layoutKeep = std::chrono::hours(1);
    setLoomcrateBrowserTimings(timings);
    auto sizes = [&](int width) {
        for (int r = 0; r < rig.model->rowCount(); ++r)
            rig.delegate->sizeHint(rig.optionAt(width), rig.row(r));
    };
    sizes(500);
    const int first = rig.delegate->layoutsComputed();
    sizes(500);
    EXPECT_EQ(rig.delegate->layoutsComputed(), first);
    sizes(420);
    const int second = rig.delegate->layoutsComputed();
    EXPECT_EQ(second, first + rows);
    sizes(500);
    EXPECT_EQ(rig.delegate->layoutsComputed(), second) << "back to the old width within the time kept";

    // Kept no time at all: the next change of width drops the other widths.
    timings.layoutKeep = std::chrono::milliseconds(-1);
    setLoomcrateBrowserTimings(timings);
    sizes(420);
    EXPECT_EQ(rig.delegate->cachedWidths(), QList<int>{420});
    sizes(500);
    EXPECT_EQ(rig.delegate->layoutsComputed(), second + rows);

    // Changed data makes its rows' layouts again; the spinner's steps do not.
    const int before = rig.delegate->layoutsComputed();
    emit rig.model->dataChanged(rig.row(1), rig.row(2));
    sizes(500);
    EXPECT_EQ(rig.delegate->layoutsComputed(), before + 2);
}

TEST(LoomcrateItemDelegate, TheSpinnersStepsComputeNoLayout)
{
    ListRig rig;
    DesignScale scale;
    // The list asks for the next page once its last row shows, here scrolled to whatever the
    // cards' height; that page is held.
    rig.fake.addFault(held("/api/alpha/patches/", 2));
    rig.model->initialize(nullptr);
    ASSERT_TRUE(waitUntil([&] {
        rig.list.scrollToBottom();
        return rig.fake.heldCount() == 1;
    }));
    ASSERT_EQ(rig.model->state(), LoomcrateModel::STATE_QUERYING_MORE);
    rig.list.repaint();
    const int before = rig.delegate->layoutsComputed();
    QSignalSpy steps(rig.model.get(), &LoomcrateModel::progressIndicatorUpdated);
    ASSERT_TRUE(waitUntil([&] {
        rig.list.viewport()->repaint();
        return steps.count() >= 5;
    }));
    EXPECT_EQ(rig.delegate->layoutsComputed(), before);
}

TEST(LoomcrateItemDelegate, APressOnATermSearchesForItAndOnTheWordByDoesNothing)
{
    CardRig rig(patchWith({{3, "arp", "Arp"}, {4, "bass", "Bass"}}, {{9, "warm", "Warm"}}));
    rig.list.resize(600, 800);
    QSignalSpy clicks(rig.delegate, &LoomcrateItemDelegate::tagClicked);

    hover(rig.list.viewport(), tokenCentre(rig, 0, 0));
    QTest::mousePress(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, tokenCentre(rig, 0, 0));
    QTest::mouseRelease(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, tokenCentre(rig, 0, 0));
    EXPECT_EQ(clicks.count(), 0) << "\"by\" is no term";

    const struct
    {
        int token;
        LoomcrateItemDelegate::TagType type;
        int id;
    } cases[] = {{1, LoomcrateItemDelegate::TT_AUTHOR, 41},
                 {4, LoomcrateItemDelegate::TT_CATEGORY, 4},
                 {5, LoomcrateItemDelegate::TT_TAG, 9}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        clicks.clear();
        const QPoint at = tokenCentre(rig, 0, c.token);
        hover(rig.list.viewport(), at);
        EXPECT_EQ(rig.list.viewport()->cursor().shape(), Qt::PointingHandCursor);
        QTest::mousePress(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_EQ(clicks.count(), 1);
        EXPECT_EQ(clicks.at(0).at(0).value<loomcrate::TaxonomyInline>().id, c.id);
        EXPECT_EQ(clicks.at(0).at(1).value<LoomcrateItemDelegate::TagType>(), c.type);
    }
    // Off the terms the cursor is the arrow again.
    hover(rig.list.viewport(), rig.option(1).rect.topLeft() + QPoint(20, 20));
    EXPECT_EQ(rig.list.viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST(LoomcrateItemDelegate, APressOnTheErrorRowAsksForThePageOnceMore)
{
    ListRig rig;
    // The list asks for the next page once its last row shows, here scrolled to whatever the
    // cards' height; it fails once.
    rig.fake.addFault([] {
        zttest::FakeLoomcrateFault second = fault("/api/alpha/patches/", 500);
        second.page = 2;
        second.times = 1;
        return second;
    }());
    rig.model->initialize(nullptr);
    ASSERT_TRUE(waitUntil([&] {
        rig.list.scrollToBottom();
        return rig.model->state() == LoomcrateModel::STATE_QUERYING_ERROR;
    }));
    ASSERT_EQ(rig.model->rowCount(), 6);
    const int pages = pageRequests(rig.fake);
    rig.list.scrollToBottom();
    const QRect error = rig.list.visualRect(rig.row(5));
    ASSERT_FALSE(error.isEmpty());
    QTest::mouseClick(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, error.center());
    ASSERT_TRUE(rig.waitForState(LoomcrateModel::STATE_IDLING));
    EXPECT_EQ(pageRequests(rig.fake), pages + 1);
    EXPECT_EQ(rig.model->rowCount(), 7);
}

TEST(LoomcrateItemDelegate, ADraggedCardCarriesItsThumbnailAndTheListIsEnabledAfterwards)
{
    ListRig rig;
    DesignScale scale;
    ASSERT_TRUE(rig.load());
    struct Run
    {
        QSize pixmap;
        qreal ratio = 0;
        QPoint hotSpot;
        bool listEnabled = true;
        bool ours = false;
    };
    std::vector<Run> runs;
    rig.delegate->setDragRunner([&](QDrag *drag) {
        Run run;
        run.pixmap = drag->pixmap().size();
        run.ratio = drag->pixmap().devicePixelRatio();
        run.hotSpot = drag->hotSpot();
        run.listEnabled = rig.list.isEnabled();
        auto *data = qobject_cast<LoomcrateFileMimeData *>(drag->mimeData());
        run.ours = data && data->value(kOnlineResultFormat).toInt() == 0;
        runs.push_back(run);
        delete drag;
        return Qt::CopyAction;
    });

    const QStyleOptionViewItem option = rig.option(0);
    const QRectF thumbnail = rig.delegate->layoutFor(option, rig.row(0)).thumbnail;
    const QPoint press = option.rect.topLeft() + thumbnail.topLeft().toPoint() + QPoint(5, 7);
    QTest::mousePress(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, press + QPoint(QApplication::startDragDistance() + 1, 1), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.list.viewport(), &move);

    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].pixmap, QSize(160, 160));
    EXPECT_EQ(runs[0].ratio, 2.0) << "shown at the thumbnail's width";
    EXPECT_EQ(runs[0].hotSpot, QPoint(5, 7)) << "where the thumbnail was taken";
    EXPECT_FALSE(runs[0].listEnabled);
    EXPECT_TRUE(runs[0].ours);
    EXPECT_TRUE(rig.list.isEnabled());
    QTest::mouseRelease(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, press);

    // Taken outside the thumbnail, the drag holds the card by (10s, 10s).
    const QPoint text = option.rect.topLeft() + QPoint(int(thumbnail.right()) + 40, int(thumbnail.top()) + 4);
    QTest::mousePress(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, text);
    QMouseEvent away(QEvent::MouseMove, text + QPoint(0, QApplication::startDragDistance() + 1), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(rig.list.viewport(), &away);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].hotSpot, QPoint(10, 10));
    QTest::mouseRelease(rig.list.viewport(), Qt::LeftButton, Qt::NoModifier, text);
}

TEST(LoomcrateItemDelegate, TheThumbnailIsDrawnAtTheCardsScaleWithRoundedCorners)
{
    ListRig rig;
    DesignScale scale;
    ASSERT_TRUE(rig.load());
    QStyleOptionViewItem option = rig.option(0);
    option.rect.moveTo(0, 0);
    const QRectF thumbnail = rig.delegate->layoutFor(option, rig.row(0)).thumbnail;
    QImage card(option.rect.size(), QImage::Format_ARGB32);
    card.fill(Qt::white);
    {
        QPainter painter(&card);
        rig.delegate->paint(&painter, option, rig.row(0));
    }
    // The artwork's top-left quarter is orange, the rest blue; the thumbnail holds its centre.
    auto at = [&](double x, double y) { return QColor(card.pixel(int(thumbnail.left() + x), int(thumbnail.top() + y))); };
    EXPECT_GT(at(20, 20).red(), 180) << "orange near the top-left";
    EXPECT_LT(at(50, 10).red(), 100) << "blue right of the middle: the texture is not repeated";
    EXPECT_LT(at(60, 60).red(), 100);
    EXPECT_EQ(at(0.5, 0.5), QColor(card.pixel(1, 1))) << "the corner is rounded off: the card's background";
}

TEST(LoomcrateItemDelegate, AWheelTurnMovesTheHoverWithTheContent)
{
    ListRig rig;
    ASSERT_TRUE(rig.load());
    int moves = 0;
    struct Counter : QObject
    {
        int &count;
        explicit Counter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::MouseMove ? 1 : 0;
            return false;
        }
    } counter(moves);
    rig.list.viewport()->installEventFilter(&counter);
    const QPointF at(50, 50);
    QWheelEvent wheel(at, rig.list.viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(rig.list.viewport(), &wheel);
    ASSERT_TRUE(waitUntil([&] { return moves >= 1; }));
}

// A term acts on a click, not on the press: a press that becomes a drag of the card drags the
// patch and searches for nothing, and a press released off the term is no click.
TEST(LoomcrateItemDelegateClicks, ATermSearchesOnTheClickAndADragFromItDragsThePatch)
{
    CardRig rig(patchWith({{3, "arp", "Arp"}}, {{9, "warm", "Warm"}}));
    rig.list.resize(600, 800);
    QSignalSpy clicks(rig.delegate, &LoomcrateItemDelegate::tagClicked);
    int drags = 0;
    rig.delegate->setDragRunner([&](QDrag *drag) {
        ++drags;
        delete drag;
        return Qt::CopyAction;
    });
    QWidget *viewport = rig.list.viewport();
    const QPoint author = tokenCentre(rig, 0, 1);

    // Pressed: nothing yet. Released on the same term: one search for the author.
    hover(viewport, author);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, author);
    EXPECT_EQ(clicks.count(), 0) << "the press alone searches for nothing";
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, author);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(1).value<LoomcrateItemDelegate::TagType>(), LoomcrateItemDelegate::TT_AUTHOR);

    // Pressed on the author and dragged: the card's drag, no search, also once the button is up.
    clicks.clear();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, author);
    const QPoint away = author + QPoint(0, QApplication::startDragDistance() + 2);
    QMouseEvent move(QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(drags, 1);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, author);
    EXPECT_EQ(clicks.count(), 0);

    // Pressed on one term and released on another: no click either.
    const QPoint category = tokenCentre(rig, 0, 3);
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, author);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, category);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(drags, 1);
}

// The term under the mouse is drawn as a link, in the palette's link colour; the others are not.
TEST(LoomcrateItemDelegateClicks, TheTermUnderTheMouseIsDrawnAsALink)
{
    CardRig rig(patchWith({{3, "arp", "Arp"}}, {}));
    QPalette palette = rig.list.palette();
    palette.setColor(QPalette::Link, QColor(255, 0, 0));
    palette.setColor(QPalette::Base, Qt::white);
    rig.list.setPalette(palette);
    QStyleOptionViewItem option = rig.option(0);
    option.palette = palette;
    option.rect.moveTo(0, 0);
    option.state |= QStyle::State_MouseOver;
    const auto &layout = rig.delegate->layoutFor(option, rig.row(0));
    const QRect author = layout.tokens.at(1).rect.toAlignedRect();

    // How many pixels of the author's term are mostly red.
    auto redPixels = [&]() {
        QImage card(option.rect.size(), QImage::Format_ARGB32);
        card.fill(Qt::white);
        {
            QPainter painter(&card);
            rig.delegate->paint(&painter, option, rig.row(0));
        }
        int red = 0;
        for (int y = author.top(); y <= author.bottom(); ++y) {
            for (int x = author.left(); x <= author.right(); ++x) {
                const QColor pixel(card.pixel(x, y));
                red += pixel.red() > 180 && pixel.green() < 120 && pixel.blue() < 120 ? 1 : 0;
            }
        }
        return red;
    };
    EXPECT_EQ(redPixels(), 0) << "not under the mouse: the dimmed text colour";
    hover(rig.list.viewport(), rig.option(0).rect.topLeft() + layout.tokens.at(1).rect.center().toPoint());
    ASSERT_TRUE(rig.delegate->layoutFor(option, rig.row(0)).tokens.at(1).flags & LoomcrateItemDelegate::TF_HOVER);
    EXPECT_GT(redPixels(), 0);
}
