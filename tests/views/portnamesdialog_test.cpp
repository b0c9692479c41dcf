/*
 * Drives the port-names dialog over a document-backed name provider, in preset mode and in
 * defaults mode, and checks what it shows and what it returns. Each test sets m_preset and
 * m_defaults and then calls open, which builds a fresh NamedDocument from them and a dialog over
 * its provider. Boxes are found by object name from a port id through boxName, and the status
 * label's text is read as the hint. The tests cover focus, titles, placeholders, tool tips,
 * conflict and override colours, the Ctrl-click copy and clear-defaults modes with Escape, typing
 * rules, and the preview picture at the display scale. Keyboard modifiers are released before and
 * after every test, so Ctrl from one test never reaches the next.
 */
#include "views/portnamesdialog.h"

#include "portnamerig.h"

#include "uicommon/utf8text.h"

#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_portnamesdialog_test {

using namespace portnamerig;

namespace {

// Box base colours the dialog uses: kConflict for equal effective names, kOverride for a default
// that the preset overrides.
const QColor kConflict(255, 174, 201);
const QColor kOverride(205, 204, 255);

// The hint joins the parts that apply with single spaces, in this order: greyed or mode text
// first, then kPurple, then kRed, then kUndo in defaults mode.
const QString kGreyedPreset = QStringLiteral(
    "Greyed out text shows device default names. Hold down Ctrl and click to copy the names from device defaults.");
const QString kGreyedDefaults = QStringLiteral(
    "Greyed out text shows factory default names. Hold down Ctrl and click to copy the names from current preset.");
const QString kCopyPreset =
    QStringLiteral("Click on text boxes to replace the names with the ones from device defaults.");
const QString kCopyDefaults = QStringLiteral("Click on text boxes to replace the names with the ones from current preset.");
const QString kClear = QStringLiteral("Click on text boxes to reset the default device name with built-in one.");
const QString kPurple =
    QStringLiteral("Boxes highlighted in purple indicate which names are overridden in the current preset.");
const QString kRed = QStringLiteral("Names highlighted in red indicate name conflicts.");
const QString kUndo = QStringLiteral("Default name edits are not stored in undo history.");

// The form's box of a port id.
QString boxName(int pnid)
{
    // Ids 0–15 are inputs and 16–31 outputs. Within a direction, ports 0–3 are MIDI A–D, 4–7 USB
    // A–D and 8–15 virtual A–H. For example, id 21 gives Out and port 5, which is txtUsbOutB.
    const QString direction = pnid < 16 ? QStringLiteral("In") : QStringLiteral("Out");
    const int port = pnid % 16;
    if (port < 4)
        return QStringLiteral("txtMidi%1%2").arg(direction, QChar('A' + port));
    if (port < 8)
        return QStringLiteral("txtUsb%1%2").arg(direction, QChar('A' + port - 4));
    return QStringLiteral("txtVirtual%1%2").arg(direction, QChar('A' + port - 8));
}

QLineEdit *box(const QWidget &dialog, int pnid)
{
    // A missing box fails the test with its object name and returns nullptr.
    auto *found = dialog.findChild<QLineEdit *>(boxName(pnid));
    EXPECT_NE(found, nullptr) << boxName(pnid).toStdString();
    return found;
}

QString hint(const QWidget &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
}

QPushButton *clearDefaultsButton(const QWidget &dialog)
{
    return dialog.findChild<QPushButton *>(QStringLiteral("btnClearDefaults"));
}

void moveOver(QWidget *widget, Qt::KeyboardModifiers modifiers)
{
    // A move with no buttons and the given modifiers, sent straight to the widget at its centre.
    QMouseEvent move(QEvent::MouseMove, QPointF(widget->rect().center()), Qt::NoButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &move);
}

// Ctrl goes down over the box, the box is clicked with it held, and the queued focus runs.
void ctrlClick(QLineEdit *target)
{
    // The Ctrl press alone puts the dialog in copy mode before the click arrives. Ctrl is not
    // released here; releaseModifiers in TearDown clears it.
    QTest::keyPress(target, Qt::Key_Control);
    QTest::mouseClick(target, Qt::LeftButton, Qt::ControlModifier);
    QApplication::processEvents();
}

// Fills all 32 ids, e.g. prefix "P" gives "P0" to "P31", so no name is empty and no two are equal.
PortNameSet numbered(const QString &prefix)
{
    PortNameSet names;
    for (int i = 0; i < 32; ++i)
        names[size_t(i)] = prefix + QString::number(i);
    return names;
}

class PortNamesDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { releaseModifiers(); }
    void TearDown() override { releaseModifiers(); }

    // Each call replaces m_names with a new document over the current sets, so the sets must be
    // changed before opening. Port 32 lies past the last id, so by default MIDI input A gets the
    // focus.
    std::unique_ptr<PortNamesDialog> open(bool defaultsMode, uint16_t port = 32, bool inSync = false)
    {
        m_names = std::make_unique<NamedDocument>(m_preset, m_defaults);
        return std::make_unique<PortNamesDialog>(nullptr, &m_names->provider, defaultsMode, inSync, port);
    }

    static std::vector<QString> names(const PortNamesDialog &dialog)
    {
        // The dialog fills a 32-element array, which is copied into a vector for comparison.
        QString out[32];
        dialog.names(out);
        return std::vector<QString>(out, out + 32);
    }

    PortNameSet m_preset;
    PortNameSet m_defaults;
    std::unique_ptr<NamedDocument> m_names;
};

TEST_F(PortNamesDialogTest, FocusesTheAskedPortAndMidiInputAForPortsAbove31)
{
    m_preset = numbered(QStringLiteral("P"));
    struct Case { uint16_t port; int focused; };
    // Ports 0–31 focus their own box. Every port from 32 up to 65535 focuses id 0. The focused box
    // has its whole text selected.
    const Case cases[] = {{0, 0}, {5, 5}, {12, 12}, {16, 16}, {31, 31}, {32, 0}, {33, 0}, {65535, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        auto dialog = open(false, c.port);
        EXPECT_EQ(dialog->focusWidget(), box(*dialog, c.focused));
        EXPECT_EQ(box(*dialog, c.focused)->selectedText(), QStringLiteral("P%1").arg(c.focused));
    }
}

TEST_F(PortNamesDialogTest, TitleAndClearDefaultsButtonFollowModeAndSync)
{
    struct Case { bool defaultsMode; bool inSync; const char *title; bool clearShown; };
    // The clear-defaults button is shown only in preset mode while out of sync.
    const Case cases[] = {
        {false, false, "Edit Preset Port Names...", true},
        {false, true, "Edit Preset Port Names...", false},
        {true, false, "Edit Default Port Names...", false},
        {true, true, "Edit Default Port Names...", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        auto dialog = open(c.defaultsMode, 0, c.inSync);
        EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(c.title));
        EXPECT_EQ(!clearDefaultsButton(*dialog)->isHidden(), c.clearShown);
        EXPECT_EQ(clearDefaultsButton(*dialog)->text(), QStringLiteral("Clea&r Defaults..."));
    }
}

TEST_F(PortNamesDialogTest, PresetModeShowsPresetNamesOverTheDefaultsTheyFallBackTo)
{
    m_preset[0] = QStringLiteral("LEAD");
    m_preset[17] = QStringLiteral("DRUMS");
    m_defaults[0] = QStringLiteral("KEYS");
    m_defaults[1] = QStringLiteral("PADS");
    auto dialog = open(false);

    EXPECT_EQ(box(*dialog, 0)->text(), QStringLiteral("LEAD"));
    // In preset mode the placeholder and the otherName property both carry the device default.
    EXPECT_EQ(box(*dialog, 0)->placeholderText(), QStringLiteral("KEYS"));
    EXPECT_EQ(box(*dialog, 0)->property("otherName").toString(), QStringLiteral("KEYS"));
    EXPECT_EQ(box(*dialog, 1)->text(), QString());
    EXPECT_EQ(box(*dialog, 1)->placeholderText(), QStringLiteral("PADS"));
    EXPECT_EQ(box(*dialog, 17)->text(), QStringLiteral("DRUMS"));
    // Without a default the placeholder is the built-in label. Id 17 is output port 1, which gives
    // "TO B"; id 15 is input port 15, which gives "FROM H".
    EXPECT_EQ(box(*dialog, 17)->placeholderText(), QStringLiteral("TO B"));
    EXPECT_EQ(box(*dialog, 15)->placeholderText(), QStringLiteral("FROM H"));

    std::vector<QString> expected(32);
    expected[0] = QStringLiteral("LEAD");
    expected[17] = QStringLiteral("DRUMS");
    // Only typed texts are returned; placeholders and defaults are not filled into the answer.
    EXPECT_EQ(names(*dialog), expected);
}

TEST_F(PortNamesDialogTest, DefaultsModeHidesTheVirtualRowsAndStillAnswers32Names)
{
    m_defaults = numbered(QStringLiteral("D"));
    m_preset[3] = QStringLiteral("OVER");
    auto preset = open(false);
    const int presetWidth = preset->width();
    auto dialog = open(true);

    // Defaults mode is two thirds as wide with integer division, e.g. 600 gives 400.
    EXPECT_EQ(dialog->width(), presetWidth * 2 / 3);
    for (int pnid = 0; pnid < 32; ++pnid) {
        SCOPED_TRACE(pnid);
        // Ids whose port is 8 or more are the virtual rows, which are hidden in defaults mode.
        EXPECT_EQ(box(*dialog, pnid)->isHidden(), pnid % 16 >= 8);
        EXPECT_EQ(box(*dialog, pnid)->text(), QStringLiteral("D%1").arg(pnid));
    }
    for (const char *label : {"labelVirtualA", "labelVirtualH", "labelVirtualInput", "labelVirtualOutput"})
        EXPECT_TRUE(dialog->findChild<QWidget *>(QString::fromLatin1(label))->isHidden()) << label;
    EXPECT_FALSE(dialog->findChild<QWidget *>(QStringLiteral("labelMidiA"))->isHidden());
    // In defaults mode otherName holds the preset's name when it has one, and otherwise the box's
    // own default.
    EXPECT_EQ(box(*dialog, 3)->property("otherName").toString(), QStringLiteral("OVER"));
    EXPECT_EQ(box(*dialog, 4)->property("otherName").toString(), QStringLiteral("D4"));

    box(*dialog, 1)->setText(QStringLiteral("NEW"));
    const std::vector<QString> answered = names(*dialog);
    ASSERT_EQ(answered.size(), 32u);
    for (int pnid = 0; pnid < 32; ++pnid)
        EXPECT_EQ(answered[size_t(pnid)], pnid == 1 ? QStringLiteral("NEW") : QStringLiteral("D%1").arg(pnid));
}

TEST_F(PortNamesDialogTest, EqualEffectiveNamesConflictWithinOneDirectionAndPortKind)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<int, QString>> texts;
        std::vector<int> conflicting;
    };
    // Names conflict only within one direction and one port kind: DIN 0–3, USB 4–7 or virtual
    // 8–15. The effective name is the trimmed text, or the placeholder when the box is empty.
    // Boxes holding only spaces match each other as empty names. "FROM A" typed in box 1 matches
    // empty box 0's built-in placeholder.
    const Case cases[] = {
        {"two DIN inputs", {{0, "SYNTH"}, {2, "SYNTH"}}, {0, 2}},
        {"DIN and USB input", {{0, "SYNTH"}, {4, "SYNTH"}}, {}},
        {"input and output", {{1, "SYNTH"}, {17, "SYNTH"}}, {}},
        {"two USB outputs", {{20, "X"}, {23, "X"}}, {20, 23}},
        {"two virtual inputs", {{8, "V"}, {15, "V"}}, {8, 15}},
        {"two boxes of spaces", {{5, "  "}, {6, " "}}, {5, 6}},
        {"a text equal to a placeholder", {{1, "FROM A"}}, {0, 1}},
        {"outer spaces do not count", {{0, " SYNTH"}, {3, "SYNTH  "}}, {0, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = open(false);
        // Read before any edit from box 0, which nothing conflicts with yet.
        const QColor base = baseColour(box(*dialog, 0));
        for (const auto &[pnid, text] : c.texts)
            box(*dialog, pnid)->setText(text);
        for (int pnid = 0; pnid < 32; ++pnid) {
            const bool expected = std::find(c.conflicting.begin(), c.conflicting.end(), pnid) != c.conflicting.end();
            EXPECT_EQ(baseColour(box(*dialog, pnid)), expected ? kConflict : base) << pnid;
        }
        EXPECT_EQ(hint(*dialog).contains(kRed), !c.conflicting.empty());
    }
}

TEST_F(PortNamesDialogTest, AnOverriddenDefaultIsPurpleEvenWhenItConflicts)
{
    m_preset[2] = QStringLiteral("OVER");
    m_defaults[2] = QStringLiteral("SAME");
    m_defaults[3] = QStringLiteral("SAME");
    auto dialog = open(true);
    // Box 4 has no names in either set, so it shows the plain base colour.
    const QColor base = baseColour(box(*dialog, 4));
    // Box 2 is overridden by the preset, so it is drawn purple even though its default equals box
    // 3's.
    EXPECT_EQ(baseColour(box(*dialog, 2)), kOverride);
    EXPECT_EQ(baseColour(box(*dialog, 3)), kConflict);
    EXPECT_EQ(baseColour(box(*dialog, 18)), base);
    EXPECT_EQ(shownToolTip(box(*dialog, 2)), QStringLiteral("Name in Preset: OVER"));
    // Box 3 has no preset name, so it has no tool tip.
    EXPECT_EQ(shownToolTip(box(*dialog, 3)), QString());

    // In preset mode the preset's own names are not drawn as overrides.
    auto preset = open(false);
    EXPECT_EQ(baseColour(box(*preset, 2)), base);
}

TEST_F(PortNamesDialogTest, ToolTipsShowNamesAsPlainText)
{
    m_preset[0] = QStringLiteral("MINE");
    m_defaults[0] = QStringLiteral("<B>BOLD</B> &AMP;  TWO");
    m_preset[1] = QStringLiteral("<I>SLANT</I>");
    auto preset = open(false);
    // Markup and the double space come out literally, so names are not read as rich text.
    EXPECT_EQ(shownToolTip(box(*preset, 0)), QStringLiteral("Name in Device Defaults: <B>BOLD</B> &AMP;  TWO"));
    // Box 1 has no device default, so its tool tip falls back to the built-in label.
    EXPECT_EQ(shownToolTip(box(*preset, 1)), QStringLiteral("Name in Device Defaults: FROM B"));
    EXPECT_EQ(box(*preset, 2)->toolTip(), QString()); // empty box

    auto defaults = open(true);
    EXPECT_EQ(shownToolTip(box(*defaults, 1)), QStringLiteral("Name in Preset: <I>SLANT</I>"));
    EXPECT_EQ(shownToolTip(box(*defaults, 0)), QStringLiteral("Name in Preset: MINE"));
}

TEST_F(PortNamesDialogTest, CtrlClickInPresetModeCopiesTheGreyedDefault)
{
    m_defaults[1] = QStringLiteral("KEYS");
    auto dialog = open(false, 0);
    activate(*dialog);
    QLineEdit *target = box(*dialog, 1);
    ASSERT_EQ(target->text(), QString());

    // The copy lands in the focused box with all of it selected, so typing at once replaces it.
    ctrlClick(target);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_COPY);
    EXPECT_EQ(target->text(), QStringLiteral("KEYS"));
    EXPECT_EQ(QApplication::focusWidget(), target);
    EXPECT_EQ(target->selectedText(), QStringLiteral("KEYS"));

    // Without a default the greyed text is the built-in label.
    ctrlClick(box(*dialog, 2));
    // Id 2 has no default, so its greyed built-in label "FROM C" is what gets copied.
    EXPECT_EQ(box(*dialog, 2)->text(), QStringLiteral("FROM C"));
}

TEST_F(PortNamesDialogTest, CtrlClickInDefaultsModeCopiesThePresetsOwnName)
{
    m_preset[1] = QStringLiteral("LEAD");
    m_defaults[1] = QStringLiteral("KEYS");
    m_defaults[2] = QStringLiteral("PADS");
    auto dialog = open(true, 0);
    activate(*dialog);

    ctrlClick(box(*dialog, 1));
    EXPECT_EQ(box(*dialog, 1)->text(), QStringLiteral("LEAD"));
    // With no preset name, the box keeps its own default "PADS".
    ctrlClick(box(*dialog, 2)); // the preset leaves port 2 unnamed
    EXPECT_EQ(box(*dialog, 2)->text(), QStringLiteral("PADS"));
    EXPECT_EQ(QApplication::focusWidget(), box(*dialog, 2));
}

TEST_F(PortNamesDialogTest, APlainClickChangesNoText)
{
    m_defaults[1] = QStringLiteral("KEYS");
    auto dialog = open(false, 0);
    activate(*dialog);
    QTest::mouseClick(box(*dialog, 1), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_NORMAL);
    EXPECT_EQ(box(*dialog, 1)->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), box(*dialog, 1));
}

TEST_F(PortNamesDialogTest, ReleasingCtrlOrMovingWithoutItLeavesCopyMode)
{
    auto dialog = open(false, 0);
    activate(*dialog);
    QLineEdit *target = box(*dialog, 3);

    QTest::keyPress(target, Qt::Key_Control);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_COPY);
    // Copy mode shows a pointing hand and turns on mouse tracking, so moves can end the mode.
    // Release restores the arrow and the I-beam and turns tracking off.
    EXPECT_EQ(dialog->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(target->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(dialog->hasMouseTracking());
    QTest::keyRelease(target, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_NORMAL);
    EXPECT_EQ(dialog->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(target->cursor().shape(), Qt::IBeamCursor);
    EXPECT_FALSE(dialog->hasMouseTracking());

    // A move with Ctrl held enters copy mode again even with no key press. A move without Ctrl
    // leaves it.
    moveOver(target, Qt::ControlModifier);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_COPY);
    moveOver(dialog.get(), Qt::ControlModifier);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_COPY);
    moveOver(dialog.get(), Qt::NoModifier);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_NORMAL);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(PortNamesDialogTest, EscapeLeavesCopyAndClearDefaultsModeWithoutClosing)
{
    auto dialog = open(false, 0);
    activate(*dialog);
    QLineEdit *target = box(*dialog, 0);

    QTest::keyPress(target, Qt::Key_Control);
    ASSERT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_COPY);
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_NORMAL);
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(clearDefaultsButton(*dialog), Qt::LeftButton);
    ASSERT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_CLEAR_DEFAULTS);
    EXPECT_TRUE(clearDefaultsButton(*dialog)->isChecked());
    // Clear-defaults mode is left only through Escape or the button, not by a move without Ctrl.
    moveOver(target, Qt::NoModifier); // a move leaves clear-defaults mode as it is
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_CLEAR_DEFAULTS);
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_NORMAL);
    EXPECT_FALSE(clearDefaultsButton(*dialog)->isChecked());
    EXPECT_TRUE(dialog->isVisible());

    // In normal mode Escape closes the dialog as cancelled.
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(PortNamesDialogTest, ClearDefaultsShowsTheBuiltInLabelInPlaceOfADefault)
{
    m_defaults[1] = QStringLiteral("KEYS");
    m_preset[0] = QStringLiteral("FROM B");
    auto dialog = open(false, 0);
    activate(*dialog);
    QLineEdit *target = box(*dialog, 1);
    const QColor base = baseColour(target);

    QTest::mouseClick(clearDefaultsButton(*dialog), Qt::LeftButton);
    EXPECT_EQ(hint(*dialog), kClear);
    // In clear-defaults mode a click drops the default "KEYS", so the placeholder falls back to
    // the built-in "FROM B" while the text stays empty.
    QTest::mouseClick(target, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(target->placeholderText(), QStringLiteral("FROM B"));
    EXPECT_EQ(target->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), target);
    // Its effective name now equals MIDI A's.
    EXPECT_EQ(baseColour(target), kConflict);
    EXPECT_EQ(baseColour(box(*dialog, 0)), kConflict);
    EXPECT_NE(kConflict, base);

    // Clicking the checked button again leaves the mode.
    QTest::mouseClick(clearDefaultsButton(*dialog), Qt::LeftButton);
    EXPECT_EQ(dialog->clickMode(), PortNamesDialog::CLICK_NORMAL);
}

TEST_F(PortNamesDialogTest, HintFollowsModeEmptiesOverridesAndConflicts)
{
    enum Enter { NONE, CTRL, CLEAR };
    struct Case
    {
        const char *name;
        bool defaultsMode;
        std::function<void(PortNameSet &preset, PortNameSet &defaults)> names;
        Enter enter;
        QString expected;
    };
    const auto allPreset = [](PortNameSet &preset, PortNameSet &) { preset = numbered(QStringLiteral("P")); };
    const auto allDefaults = [](PortNameSet &, PortNameSet &defaults) { defaults = numbered(QStringLiteral("D")); };
    // When every box is empty, only the greyed hint shows, because each box shows a distinct
    // built-in label and none conflict.
    const Case cases[] = {
        {"every preset name given", false, allPreset, NONE, QString()},
        {"an empty preset box", false,
         [](PortNameSet &preset, PortNameSet &) {
             preset = numbered(QStringLiteral("P"));
             preset[3].clear();
         },
         NONE, kGreyedPreset},
        {"a conflict", false,
         [](PortNameSet &preset, PortNameSet &) {
             preset = numbered(QStringLiteral("P"));
             preset[1] = QStringLiteral("P0");
         },
         NONE, kRed},
        {"every box empty", false, [](PortNameSet &, PortNameSet &) {}, NONE,
         kGreyedPreset}, // empty boxes show distinct built-in labels
        {"empty and conflicting", false,
         [](PortNameSet &preset, PortNameSet &) {
             preset[20] = QStringLiteral("SAME");
             preset[21] = QStringLiteral("SAME");
         },
         NONE, kGreyedPreset + QLatin1Char(' ') + kRed},
        {"copy mode in preset mode", false, allPreset, CTRL, kCopyPreset},
        {"clear-defaults mode", false, allPreset, CLEAR, kClear},
        {"every shown default given", true, allDefaults, NONE, kUndo},
        {"virtual defaults are not asked for", true,
         [](PortNameSet &, PortNameSet &defaults) {
             defaults = numbered(QStringLiteral("D"));
             // Ids 8–15 and 24–31 are the virtual rows hidden in defaults mode, so emptying them
             // does not bring up the greyed hint.
             for (int pnid : {8, 9, 15, 24, 31})
                 defaults[size_t(pnid)].clear();
         },
         NONE, kUndo},
        {"an empty default and an override", true,
         [](PortNameSet &preset, PortNameSet &defaults) {
             defaults = numbered(QStringLiteral("D"));
             defaults[20].clear();
             preset[0] = QStringLiteral("OVER");
         },
         NONE, kGreyedDefaults + QLatin1Char(' ') + kPurple + QLatin1Char(' ') + kUndo},
        {"copy mode in defaults mode with a conflict", true,
         [](PortNameSet &, PortNameSet &defaults) {
             defaults = numbered(QStringLiteral("D"));
             // D16 in id 17 matches id 16 among the DIN outputs, which adds kRed between the copy
             // text and kUndo.
             defaults[17] = QStringLiteral("D16");
         },
         CTRL, kCopyDefaults + QLatin1Char(' ') + kRed + QLatin1Char(' ') + kUndo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sets are reset for each case, so names from an earlier case do not carry over.
        m_preset = {};
        m_defaults = {};
        c.names(m_preset, m_defaults);
        auto dialog = open(c.defaultsMode, 0);
        if (c.enter == CTRL)
            QTest::keyPress(box(*dialog, 0), Qt::Key_Control);
        else if (c.enter == CLEAR)
            clearDefaultsButton(*dialog)->click();
        EXPECT_EQ(hint(*dialog), c.expected);
    }

    // A box of spaces is not empty.
    m_preset = numbered(QStringLiteral("P"));
    m_defaults = {};
    auto dialog = open(false, 0);
    box(*dialog, 4)->setText(QStringLiteral("   "));
    // Spaces count as text for the greyed hint, even though they trim to an empty name.
    EXPECT_EQ(hint(*dialog), QString());
    box(*dialog, 4)->clear();
    EXPECT_EQ(hint(*dialog), kGreyedPreset);
}

TEST_F(PortNamesDialogTest, TypedNamesAreCapitalsWithinTheBudgetAndReturnTrimmed)
{
    auto dialog = open(false, 0);
    activate(*dialog);

    QTest::keyClicks(box(*dialog, 0), QStringLiteral("  lead  "));
    // Typed letters are made capitals, and outer spaces are kept while editing.
    EXPECT_EQ(box(*dialog, 0)->text(), QStringLiteral("  LEAD  "));
    box(*dialog, 1)->setFocus();
    QTest::keyClicks(box(*dialog, 1), QStringLiteral("    "));
    EXPECT_EQ(box(*dialog, 1)->text(), QStringLiteral("    "));
    box(*dialog, 2)->setFocus();
    QTest::keyClicks(box(*dialog, 2), QString(40, QLatin1Char('x')));
    // 40 characters typed leave 32 in the box.
    EXPECT_EQ(box(*dialog, 2)->text(), QString(32, QLatin1Char('X')));

    const std::vector<QString> answered = names(*dialog);
    // Returned names are trimmed: "  LEAD  " gives "LEAD", and a box of spaces gives an empty
    // name.
    EXPECT_EQ(answered[0], QStringLiteral("LEAD"));
    EXPECT_EQ(answered[1], QString());
    EXPECT_TRUE(answered[1].isEmpty());
    EXPECT_EQ(answered[2], QString(32, QLatin1Char('X')));
    for (const QString &name : answered)
        EXPECT_LE(utf8ByteLength(name), 32u);
}

TEST_F(PortNamesDialogTest, PreviewShowsTheInputPictureWithTheNameAtTheDisplayScale)
{
    m_preset[5] = QStringLiteral("LEAD");
    m_defaults[21] = QStringLiteral("BASS");
    // The two expected pictures differ, so the equalities below prove the label is drawn into the
    // picture.
    ASSERT_NE(expectedPreview(5, QStringLiteral("LEAD"), 1.0), expectedPreview(5, QStringLiteral("BASS"), 1.0));
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        const ScopedScale scoped(scale);
        auto dialog = open(false, 5);
        // 64 × 1.5 = 96 and 80 × 1.5 = 120, so at scale 1.5 the picture is 96 x 120.
        const QSize size(int(64 * scale), int(80 * scale));

        Preview preview = previewOf(*dialog);
        EXPECT_EQ(preview.items, 1);
        EXPECT_EQ(preview.pixmapSize, size);
        EXPECT_EQ(preview.ratio, 1.0);
        EXPECT_EQ(preview.image, expectedPreview(5, QStringLiteral("LEAD"), scale));

        auto *view = dialog->findChild<QGraphicsView *>(QStringLiteral("preview"));
        // The view is the picture's size plus its frame on both sides.
        EXPECT_EQ(view->size(), size + QSize(2 * view->frameWidth(), 2 * view->frameWidth()));

        // Output 5 shows the picture of input 5, with its greyed default until a name is typed.
        activate(*dialog);
        box(*dialog, 21)->setFocus();
        // Id 21 is output port 5, which shows input 5's picture with its greyed default "BASS".
        EXPECT_EQ(previewOf(*dialog).image, expectedPreview(5, QStringLiteral("BASS"), scale));
        QTest::keyClicks(box(*dialog, 21), QStringLiteral("drums"));
        preview = previewOf(*dialog);
        EXPECT_EQ(preview.items, 1);
        // Typed "drums" is shown as "DRUMS", and the scene still holds a single picture.
        EXPECT_EQ(preview.image, expectedPreview(5, QStringLiteral("DRUMS"), scale));
    }
}

TEST_F(PortNamesDialogTest, WithoutAProviderTheBoxesStartEmptyUnderTheirBuiltInLabels)
{
    // With no provider the dialog has no names, so each box shows only its built-in label and the
    // asked port still gets focus.
    PortNamesDialog dialog(nullptr, nullptr, false, false, 3);
    EXPECT_EQ(dialog.focusWidget(), box(dialog, 3));
    EXPECT_EQ(box(dialog, 3)->placeholderText(), QStringLiteral("FROM D"));
    EXPECT_EQ(box(dialog, 27)->placeholderText(), QStringLiteral("TO D"));
    QString out[32];
    dialog.names(out);
    for (const QString &name : out)
        EXPECT_TRUE(name.isEmpty());
}

} // namespace

} // namespace file_portnamesdialog_test
