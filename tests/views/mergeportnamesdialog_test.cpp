/*
 * Tests the dialog that merges two 64-slot port-name arrays, each laid out as set * 32 + direction
 * * 16 + port, together with its free helpers for fallback names and port labels. merge() builds a
 * dialog from the main and incoming arrays and the Options. The tests then read its rows (set,
 * pnid, main and incoming buttons, merged box), the status label, the mask of rows that do not
 * keep the main name, the focus walk and the preview. Typed text goes through the boxes' own key
 * handling via retype, so normalization such as capitals is applied.
 */
#include "views/mergeportnamesdialog.h"

#include "portnamerig.h"

#include "uicommon/utf8text.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_mergeportnamesdialog_test {

using namespace portnamerig;

namespace {

using Names = std::array<QString, 64>;

// The background that the conflict tests expect on a conflicting merged box.
const QColor kConflict(255, 174, 201);
// The status label is these sentences joined in the order intro, "only differing", star, red,
// undo. Each optional sentence appears only when its case holds.
const QString kIntro = QStringLiteral("Enter the desired names into the text edit boxes.");
const QString kOnlyDiffering = QStringLiteral(" Only differing port names are listed.");
const QString kStar = QStringLiteral(
    " Buttons with * mark indicate that the name doesn't override the device or factory default, and that they "
    "show the effective name. Click with the mouse and Ctrl held down to copy the text into the merged box.");
const QString kRed = QStringLiteral(" Names highlighted in red indicate name conflicts.");
const QString kUndo = QStringLiteral(" Changes to device default port names are not stored in the undo history.");

// The slot of a name in the 64-entry array, which also equals row.set * 32 + row.pnid. For
// example, at(1, 1, 3) = 32 + 16 + 3 = 51.
constexpr int at(int set, int direction, int port)
{
    return set * 32 + direction * 16 + port;
}

// Gives 64 distinct names ("N0" to "N63" for prefix N), so two arrays with different prefixes
// differ in every slot.
Names numbered(const QString &prefix)
{
    Names names;
    for (int i = 0; i < 64; ++i)
        names[size_t(i)] = prefix + QString::number(i);
    return names;
}

// sets is a bit mask: 1 merges the preset names (set 0), 2 the default names (set 1), and 3 both.
struct Options
{
    const uint64_t *mask = nullptr;
    bool preferSet0 = true;
    bool preferSet1 = false;
    int sets = 1;
    bool onlyDiffering = true;
    bool savesDefaultsInUndo = false;
    bool skipVirtual = false;
};

std::unique_ptr<MergePortNamesDialog> merge(const Names &main, const Names &incoming, const Options &o = {})
{
    releaseModifiers();
    return std::make_unique<MergePortNamesDialog>(nullptr, o.mask, o.preferSet0, o.preferSet1, main.data(),
                                                  incoming.data(), o.sets, o.onlyDiffering, o.savesDefaultsInUndo,
                                                  o.skipVirtual);
}

QString status(const QWidget &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
}

// Returns null when the dialog lists no row for that set and port.
const MergePortNameRow *rowOf(const MergePortNamesDialog &dialog, int set, int pnid)
{
    for (const MergePortNameRow &row : dialog.rows())
        if (row.set == set && row.pnid == pnid)
            return &row;
    return nullptr;
}

// The row's starting choice: 0 the main name, 1 the incoming name, -1 neither.
int chosen(const MergePortNameRow &row)
{
    // The two buttons are never checked together; a row may have neither checked.
    EXPECT_FALSE(row.buttons[0]->isChecked() && row.buttons[1]->isChecked());
    return row.buttons[0]->isChecked() ? 0 : row.buttons[1]->isChecked() ? 1 : -1;
}

// Replacing the text by keys, instead of setText, sends it through the box's own input handling,
// which is what turns the typed text into capitals.
void retype(QLineEdit *box, const QString &text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// A preset name falls back on the default name of the same port, then on the built-in label. Port
// 2's empty preset name gives "KEYS", and port 3's gives "FROM D". A default name falls back on
// the built-in label only. A set, direction or port out of range gives an empty name.
TEST(FallbackPortName, PresetNamesFallBackOnTheDefaultThenTheBuiltInLabel)
{
    Names names;
    names[size_t(at(1, 0, 2))] = QStringLiteral("KEYS");
    names[size_t(at(1, 1, 12))] = QStringLiteral("LOOP");
    struct Case { int set; int direction; uint8_t port; const char *expected; };
    const Case cases[] = {
        {0, 0, 2, "KEYS"},   {0, 0, 3, "FROM D"}, {0, 1, 12, "LOOP"}, {0, 1, 13, "TO F"},
        {1, 0, 2, "FROM C"}, {1, 1, 12, "TO E"},  {2, 0, 2, ""},      {-1, 0, 2, ""},
        {0, 2, 0, ""},       {0, 0, 16, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.set << "/" << c.direction << "/" << int(c.port));
        EXPECT_EQ(fallbackPortName(names.data(), c.set, c.direction, c.port), QString::fromLatin1(c.expected));
    }
}

// pnid 0-15 are inputs and 16-31 outputs. Within each, ports 0-3 are MIDI, 4-7 USB and 8-15
// virtual, with letters counted from the first port of the direction. pnid 12 is therefore VIRTUAL
// E, and anything from 32 up gives no label.
TEST(MergeRowPortLabel, PutsThePortKindBetweenTheLabelsWords)
{
    struct Case { uint16_t pnid; const char *expected; };
    const Case cases[] = {
        {0, "FROM MIDI A"},     {3, "FROM MIDI D"},  {4, "FROM USB A"},    {7, "FROM USB D"},
        {8, "FROM VIRTUAL A"},  {12, "FROM VIRTUAL E"}, {15, "FROM VIRTUAL H"}, {16, "TO MIDI A"},
        {21, "TO USB B"},       {31, "TO VIRTUAL H"}, {32, ""},          {65535, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mergeRowPortLabel(c.pnid), QString::fromLatin1(c.expected)) << c.pnid;
}

TEST(MergePortNamesDialog, EqualNamesWithEqualFallbacksGiveNoRows)
{
    const Names same = numbered(QStringLiteral("N"));
    for (int sets : {1, 2, 3}) {
        SCOPED_TRACE(sets);
        Options options;
        options.sets = sets;
        EXPECT_TRUE(merge(same, same, options)->hasNoRows());
        EXPECT_TRUE(merge(Names(), Names(), options)->hasNoRows());
    }

    // Without "only differing" every port of every merged set is listed, the virtual ones unless
    // they are skipped, in the order set, direction, port.
    struct Case { int sets; bool skipVirtual; size_t rows; };
    // A single merged set lists 32 rows and both sets 64. Skipping virtual ports keeps only ports
    // 0-7 of each direction, 16 rows per set.
    const Case cases[] = {{1, false, 32}, {2, false, 32}, {3, false, 64}, {2, true, 16}, {3, true, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sets << " skip " << c.skipVirtual);
        Options options;
        options.sets = c.sets;
        options.onlyDiffering = false;
        options.skipVirtual = c.skipVirtual;
        auto dialog = merge(same, same, options);
        ASSERT_EQ(dialog->rows().size(), c.rows);
        int previous = -1;
        for (const MergePortNameRow &row : dialog->rows()) {
            EXPECT_TRUE(c.sets & (1 << row.set));
            EXPECT_TRUE(!c.skipVirtual || row.pnid % 16 < 8);
            EXPECT_GT(row.set * 32 + row.pnid, previous);
            previous = row.set * 32 + row.pnid;
        }
        // Rows are in ascending slot order, all start on the main name (the mask is zero), and the
        // first row's box carries the object name checked here.
        EXPECT_EQ(dialog->rows().front().mergedBox->objectName(), QStringLiteral("edtPlaceholderMerged"));
        EXPECT_EQ(dialog->skippedPortsMask(), 0u);
    }
}

// A row is listed when the effective names differ, even if the preset names themselves are equal
// or both empty.
TEST(MergePortNamesDialog, EqualNamesOverDifferentFallbacksGiveARow)
{
    Names main;
    Names incoming;
    main[size_t(at(1, 0, 1))] = QStringLiteral("KEYS"); // empty preset names over different defaults
    main[size_t(at(0, 1, 0))] = QStringLiteral("LEAD"); // equal preset names over different defaults
    incoming[size_t(at(0, 1, 0))] = QStringLiteral("LEAD");
    incoming[size_t(at(1, 1, 0))] = QStringLiteral("PADS");
    auto dialog = merge(main, incoming);

    ASSERT_EQ(dialog->rows().size(), 2u);
    const MergePortNameRow &empty = dialog->rows()[0];
    EXPECT_EQ(empty.set, 0);
    EXPECT_EQ(empty.pnid, 1);
    EXPECT_EQ(empty.setLabel->text(), QStringLiteral("Preset"));
    EXPECT_EQ(empty.portLabel->text(), QStringLiteral("FROM MIDI B"));
    // A star marks a button that shows an effective name instead of a stored one. The main side
    // falls back on its default "KEYS" and the incoming side on the built-in "FROM B".
    EXPECT_EQ(empty.buttons[0]->text(), QStringLiteral("* KEYS"));
    EXPECT_EQ(empty.buttons[1]->text(), QStringLiteral("* FROM B"));
    EXPECT_EQ(empty.mergedBox->placeholderText(), QStringLiteral("KEYS"));
    EXPECT_EQ(empty.mergedBox->text(), QString());
    EXPECT_EQ(chosen(empty), 0);

    const MergePortNameRow &named = dialog->rows()[1];
    EXPECT_EQ(named.pnid, 16);
    EXPECT_EQ(named.portLabel->text(), QStringLiteral("TO MIDI A"));
    EXPECT_EQ(named.buttons[0]->text(), QStringLiteral("LEAD"));
    EXPECT_EQ(named.buttons[1]->text(), QStringLiteral("LEAD"));
    // The placeholder is the main preset's effective name. Output 0 has no main default, so it is
    // the built-in "TO A".
    EXPECT_EQ(named.mergedBox->placeholderText(), QStringLiteral("TO A"));
}

// With no mask, a port that only the incoming preset names starts on the incoming name when its
// set is preferred. In every other case it starts on the main name.
TEST(MergePortNamesDialog, WithoutAMaskAPortOnlyTheIncomingPresetNamesStartsOnItWhenPreferred)
{
    struct Case
    {
        const char *name;
        int set;
        const char *main;
        const char *incoming;
        bool preferSet0;
        bool preferSet1;
        int expected;
    };
    const Case cases[] = {
        {"preset set preferred", 0, "", "LEAD", true, false, 1},
        {"preset set not preferred", 0, "", "LEAD", false, true, 0},
        {"both named", 0, "OLD", "LEAD", true, true, 0},
        {"default set preferred", 1, "", "LEAD", false, true, 1},
        {"default set not preferred", 1, "", "LEAD", true, false, 0},
        {"only the main preset names it", 0, "OLD", "", true, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Names main;
        Names incoming;
        main[size_t(at(c.set, 0, 5))] = QString::fromLatin1(c.main);
        incoming[size_t(at(c.set, 0, 5))] = QString::fromLatin1(c.incoming);
        Options options;
        options.sets = c.set == 0 ? 1 : 2;
        options.preferSet0 = c.preferSet0;
        options.preferSet1 = c.preferSet1;
        auto dialog = merge(main, incoming, options);
        ASSERT_EQ(dialog->rows().size(), 1u);
        const MergePortNameRow &row = dialog->rows()[0];
        EXPECT_EQ(chosen(row), c.expected);
        EXPECT_EQ(row.mergedBox->text(), QString::fromLatin1(c.expected == 0 ? c.main : c.incoming));
        // Starting on the incoming name sets that slot's bit in the skipped mask. For set 1 that
        // is bit at(1, 0, 5) = 37.
        EXPECT_EQ(dialog->skippedPortsMask(), c.expected == 0 ? 0u : uint64_t(1) << at(c.set, 0, 5));
    }
}

// A mask decides every row's start by itself, whatever the preferences. Bits 2, 31 and 32 start on
// the incoming name, and the two slots emptied in main still start on the main side.
TEST(MergePortNamesDialog, WithAMaskEveryRowStartsAsItSays)
{
    Names main = numbered(QStringLiteral("M"));
    Names incoming = numbered(QStringLiteral("I"));
    for (int i : {at(0, 0, 1), at(1, 1, 3)})
        main[size_t(i)].clear(); // would start on the incoming name without a mask
    const uint64_t mask = (uint64_t(1) << at(0, 0, 2)) | (uint64_t(1) << at(0, 1, 15)) | (uint64_t(1) << at(1, 0, 0));
    Options options;
    options.mask = &mask;
    options.sets = 3;
    options.preferSet1 = true;
    auto dialog = merge(main, incoming, options);
    ASSERT_EQ(dialog->rows().size(), 64u);
    for (const MergePortNameRow &row : dialog->rows()) {
        const int i = row.set * 32 + row.pnid;
        SCOPED_TRACE(i);
        const bool skipped = (mask >> i) & 1u;
        EXPECT_EQ(chosen(row), skipped ? 1 : 0);
        EXPECT_EQ(row.mergedBox->text(), skipped ? incoming[size_t(i)] : main[size_t(i)]);
    }
    EXPECT_EQ(dialog->skippedPortsMask(), mask);
}

TEST(MergePortNamesDialog, AnEmptyButtonShowsItsFallbackAndCtrlClickCopiesIt)
{
    Names main;
    Names incoming;
    main[size_t(at(1, 0, 0))] = QStringLiteral("KEYS");
    incoming[size_t(at(0, 0, 0))] = QStringLiteral("LEAD");
    auto dialog = merge(main, incoming);
    ASSERT_EQ(dialog->rows().size(), 1u);
    const MergePortNameRow &row = dialog->rows()[0];
    EXPECT_EQ(row.buttons[0]->text(), QStringLiteral("* KEYS"));
    // The button's value is the stored name, empty here. Its effective value is the fallback shown
    // after the star.
    EXPECT_EQ(row.buttons[0]->property("value").toString(), QString());
    EXPECT_EQ(row.buttons[0]->property("effectiveValue").toString(), QStringLiteral("KEYS"));
    EXPECT_EQ(row.buttons[1]->text(), QStringLiteral("LEAD"));
    EXPECT_EQ(status(*dialog), kIntro + kOnlyDiffering + kStar);
    ASSERT_EQ(chosen(row), 1);

    // A plain click copies the button's value, which is empty here, so the box stays empty.
    QTest::mouseClick(row.buttons[0], Qt::LeftButton);
    EXPECT_EQ(chosen(row), 0);
    EXPECT_EQ(row.mergedBox->text(), QString());

    // A Ctrl-click copies the effective name instead, and it works on a button that is already
    // checked.
    QTest::mouseClick(row.buttons[0], Qt::LeftButton, Qt::ControlModifier); // already checked: taken again
    EXPECT_EQ(chosen(row), 0);
    EXPECT_EQ(row.mergedBox->text(), QStringLiteral("KEYS"));

    QTest::mouseClick(row.buttons[1], Qt::LeftButton);
    EXPECT_EQ(chosen(row), 1);
    EXPECT_EQ(row.mergedBox->text(), QStringLiteral("LEAD"));
    // Clicking the checked button again keeps it checked; the buttons never both go off by a
    // click.
    QTest::mouseClick(row.buttons[1], Qt::LeftButton);
    EXPECT_EQ(chosen(row), 1);

    // No button shows a fallback: no star sentence.
    Names named = numbered(QStringLiteral("M"));
    EXPECT_EQ(status(*merge(named, numbered(QStringLiteral("I")))), kIntro + kOnlyDiffering);
}

// Typed text is compared with both names as a box holds them, in capitals. A match checks that
// button, and any other text unchecks both. Every row not left on the main name has its bit in the
// skipped mask.
TEST(MergePortNamesDialog, TypingANameOfNeitherPresetUnchecksBothAndSkipsTheRow)
{
    Names main;
    Names incoming;
    main[size_t(at(0, 1, 4))] = QStringLiteral("OLD");
    incoming[size_t(at(0, 1, 4))] = QStringLiteral("NEW");
    auto dialog = merge(main, incoming);
    activate(*dialog);
    const MergePortNameRow &row = dialog->rows()[0];
    const uint64_t bit = uint64_t(1) << at(0, 1, 4);
    ASSERT_EQ(chosen(row), 0);

    retype(row.mergedBox, QStringLiteral("other"));
    EXPECT_EQ(row.mergedBox->text(), QStringLiteral("OTHER"));
    EXPECT_EQ(chosen(row), -1);
    EXPECT_EQ(dialog->skippedPortsMask(), bit);

    retype(row.mergedBox, QStringLiteral("old"));
    EXPECT_EQ(chosen(row), 0);
    EXPECT_EQ(dialog->skippedPortsMask(), 0u);

    retype(row.mergedBox, QStringLiteral("new"));
    EXPECT_EQ(chosen(row), 1);
    EXPECT_EQ(dialog->skippedPortsMask(), bit);

    // Both presets name this port, so an empty box matches neither button.
    row.mergedBox->clear();
    EXPECT_EQ(chosen(row), -1);
}

// When both names are the same and the typed text equals them, the main button is checked, even
// though the incoming one was chosen before.
TEST(MergePortNamesDialog, ATypedNameEqualToBothChecksTheMainButton)
{
    Names main;
    Names incoming;
    main[size_t(at(0, 0, 0))] = QStringLiteral("SAME");
    incoming[size_t(at(0, 0, 0))] = QStringLiteral("SAME");
    incoming[size_t(at(1, 0, 0))] = QStringLiteral("OTHER DEFAULT");
    auto dialog = merge(main, incoming);
    ASSERT_EQ(dialog->rows().size(), 1u);
    const MergePortNameRow &row = dialog->rows()[0];
    row.buttons[1]->click();
    ASSERT_EQ(chosen(row), 1);
    row.mergedBox->setText(QStringLiteral("X"));
    row.mergedBox->setText(QStringLiteral("SAME"));
    EXPECT_EQ(chosen(row), 0);
}

// Two merged names conflict only when they share the set, the direction and the port kind (ports
// 0-3, 4-7 or 8-15).
TEST(MergePortNamesDialog, ConflictsOnlyWithinOneSetDirectionAndPortKind)
{
    struct Case
    {
        const char *name;
        std::vector<int> rows; // set * 32 + pnid, each given the same merged name
        bool conflict;
    };
    const Case cases[] = {
        {"two DIN inputs of one set", {at(0, 0, 0), at(0, 0, 2)}, true},
        {"two virtual outputs of the default set", {at(1, 1, 8), at(1, 1, 15)}, true},
        {"a DIN and a USB input", {at(0, 0, 0), at(0, 0, 4)}, false},
        {"an input and an output", {at(0, 0, 1), at(0, 1, 1)}, false},
        {"the preset and the default set", {at(0, 0, 3), at(1, 0, 3)}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.sets = 3;
        options.onlyDiffering = false;
        // With all three sets and every port listed there are 64 rows in slot order, so rows()[i]
        // is the row of slot i.
        auto dialog = merge(numbered(QStringLiteral("M")), numbered(QStringLiteral("I")), options);
        const QColor base = baseColour(dialog->rows()[0].mergedBox);
        for (int i : c.rows)
            dialog->rows()[size_t(i)].mergedBox->setText(QStringLiteral("SAME"));
        for (const MergePortNameRow &row : dialog->rows()) {
            const int i = row.set * 32 + row.pnid;
            const bool expected = c.conflict && std::find(c.rows.begin(), c.rows.end(), i) != c.rows.end();
            EXPECT_EQ(row.conflict, expected) << i;
            EXPECT_EQ(baseColour(row.mergedBox), expected ? kConflict : base) << i;
        }
        EXPECT_EQ(status(*dialog).contains(kRed), c.conflict);
    }

    // A single row never conflicts, not even with an empty name.
    Names main;
    // A lone row cannot conflict, even when its name is emptied.
    Names incoming;
    incoming[0] = QStringLiteral("LEAD");
    auto single = merge(main, incoming);
    ASSERT_EQ(single->rows().size(), 1u);
    single->rows()[0].mergedBox->setText(QString());
    EXPECT_FALSE(single->rows()[0].conflict);
    EXPECT_FALSE(status(*single).contains(kRed));
}

// The preset row of port 2 has no name on either side, so its placeholder is the merged default of
// the same port and follows that box as it changes.
TEST(MergePortNamesDialog, AChangedMergedDefaultRenewsItsPresetRowsPlaceholder)
{
    Names main;
    Names incoming;
    main[size_t(at(1, 0, 2))] = QStringLiteral("KEYS");
    incoming[size_t(at(1, 0, 2))] = QStringLiteral("PADS");
    main[size_t(at(0, 0, 3))] = QStringLiteral("X");
    incoming[size_t(at(0, 0, 3))] = QStringLiteral("Y");
    Options options;
    options.sets = 3;
    const ScopedScale scale(1.0);
    auto dialog = merge(main, incoming, options);
    const MergePortNameRow *preset = rowOf(*dialog, 0, 2);
    const MergePortNameRow *defaults = rowOf(*dialog, 1, 2);
    const MergePortNameRow *other = rowOf(*dialog, 0, 3);
    ASSERT_TRUE(preset && defaults && other);
    EXPECT_EQ(preset->mergedBox->placeholderText(), QStringLiteral("KEYS"));

    activate(*dialog);
    retype(defaults->mergedBox, QStringLiteral("synth"));
    EXPECT_EQ(preset->mergedBox->placeholderText(), QStringLiteral("SYNTH"));
    defaults->buttons[1]->click();
    EXPECT_EQ(preset->mergedBox->placeholderText(), QStringLiteral("PADS"));

    // The conflict check and the preview see the preset row's new effective name.
    other->mergedBox->setText(QStringLiteral("PADS"));
    EXPECT_TRUE(preset->conflict);
    EXPECT_TRUE(other->conflict);
    EXPECT_FALSE(defaults->conflict);
    preset->mergedBox->setFocus();
    EXPECT_EQ(previewOf(*dialog).image, expectedPreview(2, QStringLiteral("PADS"), 1.0));
}

// The undo sentence appears only when defaults are not kept in undo and a default-set row no
// longer holds the main name. A fresh dialog never shows it, since every row starts on the main
// name.
TEST(MergePortNamesDialog, TheUndoSentenceShowsOnlyWhenAskedForAndADefaultChanges)
{
    struct Case { const char *name; bool savesDefaultsInUndo; int set; bool takeIncoming; bool shown; };
    const Case cases[] = {
        {"default taken from the incoming preset", false, 1, true, true},
        {"default kept", false, 1, false, false},
        {"defaults kept in undo", true, 1, true, false},
        {"only a preset name changes", false, 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Names main;
        Names incoming;
        main[size_t(at(c.set, 0, 1))] = QStringLiteral("OLD");
        incoming[size_t(at(c.set, 0, 1))] = QStringLiteral("NEW");
        Options options;
        options.sets = 3;
        options.savesDefaultsInUndo = c.savesDefaultsInUndo;
        auto dialog = merge(main, incoming, options);
        EXPECT_FALSE(status(*dialog).contains(kUndo));
        const MergePortNameRow *row = rowOf(*dialog, c.set, 1);
        ASSERT_NE(row, nullptr);
        if (c.takeIncoming)
            row->buttons[1]->click();
        EXPECT_EQ(status(*dialog).contains(kUndo), c.shown);
    }

    // A typed default that is neither name also counts as not keeping the main name.
    Names main;
    Names incoming;
    main[size_t(at(1, 1, 1))] = QStringLiteral("OLD");
    incoming[size_t(at(1, 1, 1))] = QStringLiteral("NEW");
    Options options;
    options.sets = 2;
    auto dialog = merge(main, incoming, options);
    dialog->rows()[0].mergedBox->setText(QStringLiteral("TYPED"));
    EXPECT_EQ(status(*dialog), kIntro + kOnlyDiffering + kUndo);
}

// The grid has three columns per row: main button, incoming button, merged box. Right and Left run
// through them row by row, wrapping from a row's box to the next row's main button and back. Up
// and Down stay in the column.
TEST(MergePortNamesDialog, ArrowKeysWalkTheGrid)
{
    Names main;
    Names incoming;
    for (int port = 0; port < 3; ++port) {
        main[size_t(port)] = QStringLiteral("M%1").arg(port);
        incoming[size_t(port)] = QStringLiteral("I%1").arg(port);
    }
    auto dialog = merge(main, incoming);
    ASSERT_EQ(dialog->rows().size(), 3u);
    activate(*dialog);
    auto widget = [&](int row, int column) -> QWidget * {
        const MergePortNameRow &r = dialog->rows()[size_t(row)];
        return column < 2 ? static_cast<QWidget *>(r.buttons[column]) : r.mergedBox;
    };
    // The dialog opens with the first row's merged box focused.
    EXPECT_EQ(QApplication::focusWidget(), widget(0, 2));

    struct Case
    {
        const char *name;
        int row;
        int column; // 0 main, 1 incoming, 2 box
        int cursor; // text cursor position in a box; -1 the end
        Qt::Key key;
        int toRow;
        int toColumn;
    };
    const Case cases[] = {
        {"right from the end of a box", 0, 2, -1, Qt::Key_Right, 1, 0},
        {"right inside a box", 0, 2, 1, Qt::Key_Right, 0, 2},
        {"left from the start of a box", 1, 2, 0, Qt::Key_Left, 1, 1},
        {"left inside a box", 1, 2, 1, Qt::Key_Left, 1, 2},
        {"right from main", 1, 0, 0, Qt::Key_Right, 1, 1},
        {"right from incoming", 1, 1, 0, Qt::Key_Right, 1, 2},
        {"left from incoming", 2, 1, 0, Qt::Key_Left, 2, 0},
        {"left from main", 2, 0, 0, Qt::Key_Left, 1, 2},
        {"down a box column", 0, 2, 0, Qt::Key_Down, 1, 2},
        {"down a button column", 1, 1, 0, Qt::Key_Down, 2, 1},
        {"up a button column", 2, 0, 0, Qt::Key_Up, 1, 0},
        {"up an incoming column", 1, 1, 0, Qt::Key_Up, 0, 1},
        {"left from the second main", 1, 0, 0, Qt::Key_Left, 0, 2},
        // Without a target the key is the focused widget's own: a box keeps the focus.
        {"up from the first box", 0, 2, 0, Qt::Key_Up, 0, 2},
        {"right from the end of the last box", 2, 2, -1, Qt::Key_Right, 2, 2},
        {"down from the last box", 2, 2, 0, Qt::Key_Down, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *from = widget(c.row, c.column);
        from->setFocus(Qt::OtherFocusReason);
        if (auto *box = qobject_cast<QLineEdit *>(from))
            box->setCursorPosition(c.cursor < 0 ? box->text().size() : c.cursor);
        ASSERT_EQ(QApplication::focusWidget(), from);
        QTest::keyClick(from, c.key);
        EXPECT_EQ(QApplication::focusWidget(), widget(c.toRow, c.toColumn));
    }
}

TEST(MergePortNamesDialog, MergedNamesComeBackTrimmedAndOtherEntriesUntouched)
{
    Names main;
    Names incoming;
    incoming[size_t(at(0, 0, 0))] = QStringLiteral("LEAD");
    incoming[size_t(at(0, 0, 1))] = QStringLiteral("BASS");
    auto dialog = merge(main, incoming);
    ASSERT_EQ(dialog->rows().size(), 2u);
    activate(*dialog);

    // The box keeps the spaces as typed, in capitals, but mergedNames gives the name trimmed.
    retype(dialog->rows()[0].mergedBox, QStringLiteral("  lead  "));
    EXPECT_EQ(dialog->rows()[0].mergedBox->text(), QStringLiteral("  LEAD  "));
    // The byte budget counts the trimmed name, so a full name with outer spaces can be typed.
    const QString full(32, QLatin1Char('X'));
    retype(dialog->rows()[1].mergedBox, QLatin1Char(' ') + full.toLower() + QLatin1Char(' '));
    EXPECT_EQ(dialog->rows()[1].mergedBox->text().size(), 34);

    // mergedNames writes only the slots that have rows (0 and 1). Every other slot keeps what the
    // caller put there.
    Names out = numbered(QStringLiteral("KEEP"));
    dialog->mergedNames(out.data());
    EXPECT_EQ(out[0], QStringLiteral("LEAD"));
    EXPECT_EQ(out[1], full);
    EXPECT_EQ(utf8ByteLength(out[1]), 32u);
    for (int i = 2; i < 64; ++i)
        EXPECT_EQ(out[size_t(i)], QStringLiteral("KEEP%1").arg(i));
}

// Names are normalized as a box would hold them before they are compared. "lead" equals "LEAD", so
// port 0 gets no row.
TEST(MergePortNamesDialog, NamesAreComparedAsABoxWouldHoldThem)
{
    Names main;
    Names incoming;
    main[size_t(at(0, 0, 0))] = QStringLiteral("LEAD");
    incoming[size_t(at(0, 0, 0))] = QStringLiteral("lead"); // the same once in capitals: no row
    main[size_t(at(0, 0, 1))] = QStringLiteral("old");
    incoming[size_t(at(0, 0, 1))] = QStringLiteral("r&b\tpad") + QString(40, QLatin1Char('x'));
    auto dialog = merge(main, incoming);
    ASSERT_EQ(dialog->rows().size(), 1u);
    const MergePortNameRow &row = dialog->rows()[0];
    EXPECT_EQ(row.pnid, 1);
    // A tab becomes a space, letters become capitals and the name is cut to 32 characters. "R&B
    // PAD" is 7 characters, followed by 25 of the 40 x's.
    const QString fixed = QStringLiteral("R&B PAD") + QString(25, QLatin1Char('X'));
    EXPECT_EQ(row.buttons[0]->property("value").toString(), QStringLiteral("OLD"));
    EXPECT_EQ(row.buttons[1]->property("value").toString(), fixed);
    // The button text doubles the & because a single & in a button's text marks a shortcut letter.
    EXPECT_EQ(row.buttons[1]->text(), QStringLiteral("R&&B PAD") + QString(25, QLatin1Char('X')));
    row.buttons[1]->click();
    EXPECT_EQ(row.mergedBox->text(), fixed);
}

TEST(MergePortNamesDialog, ThePreviewShowsTheFocusedRowsPortAndName)
{
    Names main;
    Names incoming;
    main[size_t(at(0, 0, 6))] = QStringLiteral("LEAD");
    incoming[size_t(at(0, 0, 6))] = QStringLiteral("SOLO");
    main[size_t(at(0, 1, 9))] = QStringLiteral("LOOP");
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        const ScopedScale scoped(scale);
        auto dialog = merge(main, incoming);
        ASSERT_EQ(dialog->rows().size(), 2u);
        // The preview is 64x80 times the scale, for example 96x120 at 1.5. The view adds one frame
        // width on each side.
        const QSize size(int(64 * scale), int(80 * scale));

        Preview preview = previewOf(*dialog);
        EXPECT_EQ(preview.items, 1);
        EXPECT_EQ(preview.pixmapSize, size);
        EXPECT_EQ(preview.ratio, 1.0);
        EXPECT_EQ(preview.image, expectedPreview(6, QStringLiteral("LEAD"), scale));
        auto *view = dialog->findChild<QGraphicsView *>(QStringLiteral("preview"));
        EXPECT_EQ(view->size(), size + QSize(2 * view->frameWidth(), 2 * view->frameWidth()));

        // Output 9 shows the picture of input 9; the text typed shows at once.
        activate(*dialog);
        // An output row shows the picture of the input with the same port number, and each typed
        // key updates the preview at once.
        const MergePortNameRow &output = dialog->rows()[1];
        output.mergedBox->setFocus();
        EXPECT_EQ(previewOf(*dialog).image, expectedPreview(9, QStringLiteral("LOOP"), scale));
        QTest::keyClicks(output.mergedBox, QStringLiteral(" 2"));
        preview = previewOf(*dialog);
        EXPECT_EQ(preview.items, 1);
        EXPECT_EQ(preview.image, expectedPreview(9, QStringLiteral("LOOP 2"), scale));
    }
}

TEST(MergePortNamesDialog, CtrlShowsThePointingHand)
{
    Names incoming;
    incoming[0] = QStringLiteral("LEAD");
    auto dialog = merge(Names(), incoming);
    activate(*dialog);
    QWidget *box = dialog->rows()[0].mergedBox;

    // Holding Ctrl shows the pointing hand, since a Ctrl-click copies a name, and turns on mouse
    // tracking. Releasing Ctrl turns both off.
    QTest::keyPress(box, Qt::Key_Control);
    EXPECT_EQ(dialog->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(dialog->hasMouseTracking());
    QTest::keyRelease(box, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(dialog->hasMouseTracking());

    // Moves over the box (which tracks the mouse itself) follow Ctrl; a move without it ends the
    // dialog's own tracking.
    QMouseEvent withCtrl(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    QApplication::sendEvent(box, &withCtrl);
    EXPECT_EQ(dialog->cursor().shape(), Qt::PointingHandCursor);
    QTest::keyPress(box, Qt::Key_Control);
    ASSERT_TRUE(dialog->hasMouseTracking());
    // A mouse move without Ctrl, sent to the dialog, ends the hand and the tracking, as if Ctrl
    // had been released.
    QMouseEvent without(QEvent::MouseMove, QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.get(), &without);
    EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(dialog->hasMouseTracking());
}

TEST(MergePortNamesDialog, OkAcceptsAndEscapeRejects)
{
    Names incoming;
    incoming[0] = QStringLiteral("LEAD");
    auto accepted = merge(Names(), incoming);
    activate(*accepted);
    QTest::mouseClick(accepted->findChild<QPushButton *>(QStringLiteral("btnOk")), Qt::LeftButton);
    EXPECT_EQ(accepted->result(), QDialog::Accepted);
    EXPECT_FALSE(accepted->isVisible());

    auto rejected = merge(Names(), incoming);
    activate(*rejected);
    // Escape pressed inside a merged box reaches the dialog and rejects it.
    QTest::keyClick(rejected->rows()[0].mergedBox, Qt::Key_Escape);
    EXPECT_EQ(rejected->result(), QDialog::Rejected);
    EXPECT_FALSE(rejected->isVisible());
}

} // namespace

} // namespace file_mergeportnamesdialog_test
