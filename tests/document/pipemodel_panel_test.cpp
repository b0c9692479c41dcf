// The properties panel over a real document: the header and the rows, the cell flags and tool tips
// of live-only, inactive and catalog cells, names from outside shown as text, the preview and the
// bulk-action tool bar, and the controller value and controller number rules.

#include "panelrig.h"

#include "document/pipenameprovider.h"

#include "pipes/headlesspipemodel.h"
#include "pipes/lfopreview.h"
#include "pipes/mappinghelpers.h"
#include "pipes/pipemetatypes.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"

#include "pipecore/records_equalizer.h"
#include "pipecore/records_limiter.h"
#include "pipecore/records_remap.h"
#include "uicommon/displayflags.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

const QString kLiveOnly = QStringLiteral("This parameter can be set only when connected to Zentrel.");
const QString kRetained = QStringLiteral(" MIDI mappings are retained. Remove all mappings to hide this parameter.");

QString toolTip(const QModelIndex &index)
{
    return index.data(Qt::ToolTipRole).toString();
}

// What a reader of the tool tip sees.
QString shownToolTip(const QModelIndex &index)
{
    const QString tip = toolTip(index);
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

class ToolTipsOff
{
public:
    ToolTipsOff() { setTooltipsEnabled(false); }
    ~ToolTipsOff() { setTooltipsEnabled(true); }
};

// Header data comes only for the three horizontal display sections; a column past the last one,
// the vertical header and any other role all answer an invalid QVariant.
TEST(PropertiesPanel, HeaderRowsAndFlags)
{
    PanelRig rig;
    rig.addMapping(PanelIds::transpose, 7, 1);
    rig.show(PanelIds::transpose);
    PipeModel &model = *rig.model;

    struct HeaderCase
    {
        const char *name;
        int section;
        Qt::Orientation orientation;
        int role;
        QVariant expected;
    };
    const HeaderCase headers[] = {
        {"name", 0, Qt::Horizontal, Qt::DisplayRole, QStringLiteral("Name")},
        {"value", 1, Qt::Horizontal, Qt::DisplayRole, QStringLiteral("Value")},
        {"map", 2, Qt::Horizontal, Qt::DisplayRole, QStringLiteral("Map")},
        {"past the last column", 3, Qt::Horizontal, Qt::DisplayRole, QVariant()},
        {"vertical", 0, Qt::Vertical, Qt::DisplayRole, QVariant()},
        {"tool tip role", 0, Qt::Horizontal, Qt::ToolTipRole, QVariant()},
    };
    // Each case runs under its own trace name, so a failed expectation names the section it came
    // from.
    for (const HeaderCase &c : headers) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.headerData(c.section, c.orientation, c.role), c.expected);
    }

    ASSERT_NE(model.editorPipe(), nullptr);
    // Here each parameter of the transpose pipe has a top-level row, so none of them is hidden.
    EXPECT_EQ(model.rowCount(), int(model.editorPipe()->params().size()));
    // The value cell shows the signed text of the fixture's transpose amount, not the raw number.
    EXPECT_EQ(rig.cell(1, 1).data().toString(), QStringLiteral("+3"));
    // Row 1 is the parameter that the mapping added above is attached to, so its name cell has one
    // child row.
    const QModelIndex semitones = rig.cell(1, 0);
    EXPECT_TRUE(model.hasChildren(semitones)) << "the table base would answer false";
    EXPECT_FALSE(model.hasChildren(rig.cell(1, 1)));
    EXPECT_EQ(model.rowCount(semitones), 1);
    // A view never offers to expand an item that carries ItemNeverHasChildren, so the name cell
    // must lack that flag although it is not editable.
    EXPECT_FALSE(model.flags(semitones) & Qt::ItemNeverHasChildren);
    EXPECT_EQ(model.flags(semitones), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(rig.cell(1, 1)), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    // The map column is editable on a parameter row as well as on a mapping row: it hosts the
    // mapping buttons.
    EXPECT_EQ(model.flags(rig.cell(1, 2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
    // A mapping is a child row under the parameter's name cell; only its column 2 is editable, and
    // its text column is not.
    const QModelIndex mapping = model.index(0, 2, semitones);
    EXPECT_TRUE(model.flags(mapping) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(mapping.sibling(0, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(model.data(mapping, PipeModel::MappingOpRole).toInt(), -1);
    // A mapping row's name cell uses its own display text as its tool tip.
    EXPECT_EQ(toolTip(mapping.sibling(0, 0)), mapping.sibling(0, 0).data().toString()) << "a mapping's tip is its text";
    // PipeRole carries the whole pipe record, equal to the one the document holds for the shown
    // id.
    EXPECT_EQ(model.data(semitones, PipeModel::PipeRole).value<pipe_t>(), rig.document().pipeAt(PanelIds::transpose));

    // Setting id 0 with no document empties the panel: no rows, no pipe id and no editor pipe.
    model.setPipe(0, nullptr, &rig.live, 0);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.pipeId(), 0);
    EXPECT_EQ(model.editorPipe(), nullptr);
}

TEST(PropertiesPanel, LiveOnlyCellsAreDisabledWithoutAHub)
{
    // Parameter 25 of the clock pipe is live-only and parameter 22 is not; the test compares the
    // two cells under the same connection state.
    constexpr int32_t nudgeUp = 25;
    constexpr int32_t measure = 22;
    struct Case
    {
        const char *name;
        bool connected;
        bool enabled;
        QString tip;
    };
    // Without a hub the live-only value is disabled and its tool tip is kLiveOnly; with a hub in
    // sync it is enabled and has no tool tip. In both cases it stays editable.
    const Case cases[] = {
        {"no hub", false, false, kLiveOnly},
        {"hub in sync", true, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelRig rig;
        // The sync state is set before show, so the rows are built with it.
        rig.edit.sync.inSync = c.connected;
        rig.show(PanelIds::clock);
        const QModelIndex value = rig.cell(nudgeUp, 1);
        ASSERT_TRUE(value.isValid());
        EXPECT_EQ(bool(rig.model->flags(value) & Qt::ItemIsEnabled), c.enabled);
        EXPECT_TRUE(rig.model->flags(value) & Qt::ItemIsEditable);
        EXPECT_EQ(toolTip(value), c.tip);
        // LiveOnlyRole is 1 on the live-only value and 0 on the ordinary one.
        EXPECT_EQ(value.data(PipeModel::LiveOnlyRole).toUInt(), 1u);
        EXPECT_TRUE(rig.model->flags(rig.cell(nudgeUp, 0)) & Qt::ItemIsEnabled) << "the name stays enabled";
        EXPECT_TRUE(rig.model->flags(rig.cell(measure, 1)) & Qt::ItemIsEnabled);
        EXPECT_EQ(rig.cell(measure, 1).data(PipeModel::LiveOnlyRole).toUInt(), 0u);
        // A button cell answers its held state; a value cell does not.
        EXPECT_EQ(value.data(Qt::CheckStateRole), QVariant(false));
        EXPECT_FALSE(rig.cell(measure, 1).data(Qt::CheckStateRole).isValid());
    }
}

TEST(PropertiesPanel, AnInactiveMappedParameterIsItalicWithItsReason)
{
    // At 7-bit MSB resolution the LSB parts of the controller values have no effect.
    constexpr int32_t selectedLsb = 18;
    constexpr int32_t channelOneLsb = 21;
    PanelRig rig;
    // The LSB parts count as inactive only at this resolution, so the fixture's setting is checked
    // first.
    ASSERT_EQ(cc_get_resolution(&rig.document().pipes().pipe(PanelIds::cc)), CC_RES_7BIT_MSB);
    // The mapping keeps the inactive parameter 18 on the panel; parameter 21 has no mapping and so
    // has no row.
    ASSERT_NE(rig.addMapping(PanelIds::cc, 20, selectedLsb), 0);
    rig.show(PanelIds::cc);
    PipeModel &model = *rig.model;

    EXPECT_FALSE(model.indexForParam(channelOneLsb).isValid()) << "inactive and unmapped: no row";
    const QModelIndex name = rig.cell(selectedLsb, 0);
    ASSERT_TRUE(name.isValid());
    const QString reason = QStringLiteral("Inactive at this resolution.");
    const QModelIndex mapping = model.index(0, 0, name);
    ASSERT_TRUE(mapping.isValid());
    const QColor disabledText = rig.view->palette().color(QPalette::Disabled, QPalette::Text);
    // All three columns of the parameter row and of its mapping row carry the same reason, and
    // each tool tip is that reason plus kRetained. Column 2 sets no font, while the others are
    // italic and use the view palette's disabled text colour.
    for (const QModelIndex &index : {name, name.sibling(name.row(), 1), name.sibling(name.row(), 2), mapping,
                                     mapping.sibling(0, 1), mapping.sibling(0, 2)}) {
        SCOPED_TRACE(index.column());
        EXPECT_EQ(index.data(PipeModel::InactiveReasonRole).toString(), reason);
        EXPECT_EQ(toolTip(index), reason + kRetained);
        if (index.column() == 2) {
            EXPECT_FALSE(index.data(Qt::FontRole).isValid());
            continue;
        }
        EXPECT_TRUE(index.data(Qt::FontRole).value<QFont>().italic());
        EXPECT_EQ(index.data(Qt::ForegroundRole).value<QBrush>().color(), disabledText);
    }

    const QModelIndex value = name.sibling(name.row(), 1);
    // The inactive value is neither enabled nor editable. Both the edit role and the preview role
    // are refused, and the delegate makes no editor for it.
    EXPECT_FALSE(model.flags(value) & (Qt::ItemIsEnabled | Qt::ItemIsEditable));
    EXPECT_FALSE(model.flags(name.sibling(name.row(), 2)) & Qt::ItemIsEditable) << "no learn or add buttons";
    EXPECT_FALSE(name.sibling(name.row(), 2).data(PipeModel::MappingOpRole).isValid());
    EXPECT_TRUE(model.flags(mapping.sibling(0, 2)) & Qt::ItemIsEditable) << "the remove button stays";
    EXPECT_FALSE(model.setData(value, QVariant::fromValue(IntegerValue(5, 0, 127)), Qt::EditRole));
    EXPECT_FALSE(model.setData(value, QVariant::fromValue(IntegerValue(5, 0, 127)), PipeModel::PreviewValueRole));
    QStyleOptionViewItem option;
    EXPECT_EQ(rig.delegate->createEditor(rig.view->viewport(), option, value), nullptr);

    // Asking to learn a mapping from the inactive row's map cell starts no mapping.
    model.beginMapping(name.sibling(name.row(), 2), PipeModel::MappingLearn);
    EXPECT_FALSE(model.mappingIndex().isValid()) << "no mapping is learnt for an inactive parameter";

    // A headless model hides nothing.
    HeadlessPipeModel headless(PanelIds::cc, &rig.document(), nullptr, &rig.names);
    headless.model().setPipe(PanelIds::cc, &rig.document(), nullptr, 64);
    EXPECT_TRUE(headless.model().indexForParam(channelOneLsb).isValid());
    EXPECT_FALSE(activeMappableParams(rig.document().pipeAt(PanelIds::cc)).contains(selectedLsb));
}

TEST(PropertiesPanel, ToolTipsSwitchedOffLeaveTheSelectCellAndInactiveRows)
{
    FakeCatalog catalog;
    PanelRig rig;
    rig.document().setParameterCatalog(&catalog);
    ASSERT_NE(rig.addMapping(PanelIds::cc, 20, 18), 0);
    rig.show(PanelIds::cc);
    QModelIndex select;
    // The select cell is found by its role, not by a fixed row; if several rows had one, the last
    // would be kept.
    for (int row = 0; row < rig.model->rowCount(); ++row) {
        if (rig.model->index(row, 2).data(PipeModel::SelectCellRole).toBool())
            select = rig.model->index(row, 2);
    }
    ASSERT_TRUE(select.isValid());
    // While tool tips are on, the name of parameter 16 shows its plain tip.
    const QModelIndex active = rig.cell(16, 0);
    EXPECT_EQ(toolTip(active), QStringLiteral("Resolution"));

    // ToolTipsOff turns the tips back on when it leaves scope, even when an expectation fails.
    const ToolTipsOff off;
    // With tool tips off, the ordinary tip is gone. The select cell and the inactive row 18 still
    // answer, so their meaning stays visible.
    EXPECT_FALSE(active.data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(toolTip(select), QStringLiteral("Select parameter..."));
    EXPECT_TRUE(toolTip(rig.cell(18, 0)).endsWith(kRetained));
}

TEST(PropertiesPanel, TheCatalogNameRowOffersSelect)
{
    FakeCatalog catalog;
    // The catalog name holds markup on purpose, to show that it is passed through as the same
    // string and not altered.
    catalog.name = QStringLiteral("Filter <i>Cutoff</i>");
    PanelRig rig;
    rig.document().setParameterCatalog(&catalog);
    rig.show(PanelIds::cc);
    // With a catalog set, row 1 is the catalog's name row and not a parameter, so its
    // ParamIndexRole is -1.
    const QModelIndex select = rig.model->index(1, 2);
    ASSERT_TRUE(select.data(PipeModel::SelectCellRole).toBool());
    EXPECT_FALSE(rig.model->index(1, 1).data(PipeModel::SelectCellRole).toBool());
    EXPECT_EQ(rig.model->index(1, 0).data().toString(), QStringLiteral("Parameter"));
    EXPECT_EQ(rig.model->index(1, 1).data().toString(), catalog.name);
    // The select cell displays a ButtonValue and answers CheckStateRole like other buttons. It has
    // no edit value, is not editable, and gives screen readers a longer accessible text.
    EXPECT_EQ(ButtonValue::fromVariant(select.data()), ButtonValue("Select..."));
    EXPECT_EQ(select.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Select parameter..."));
    EXPECT_EQ(select.data(Qt::CheckStateRole), QVariant(false));
    EXPECT_FALSE(select.data(Qt::EditRole).isValid());
    EXPECT_FALSE(rig.model->flags(select) & Qt::ItemIsEditable);
    EXPECT_EQ(rig.model->index(1, 0).data(PipeModel::ParamIndexRole).toInt(), -1);
    EXPECT_FALSE(rig.model->flags(rig.model->index(1, 1)) & Qt::ItemIsEditable) << "a text-only row";
    EXPECT_EQ(rig.model->catalogParameterName(rig.document().pipeAt(PanelIds::cc)), catalog.name);
    // The view widens column 2 so that the button label fits the font in use.
    EXPECT_GE(rig.view->columnWidth(2), rig.view->fontMetrics().horizontalAdvance(QStringLiteral("Select...")))
        << "the mapping column is widened for the button";
}

TEST(PropertiesPanel, APortNameWithMarkupShowsAsText)
{
    PanelRig rig;
    PortNameSet names;
    // The port name mixes markup and an ampersand; the mapping text must show them as literal
    // characters.
    names[0] = QStringLiteral("<B>KEYS</B> & <I>PADS</I>");
    rig.document().setPortNames(PipelineModel::PRESET_NAMES, names, false);
    // The two extra arguments are 0, so the mapping reads " Ch1 Scale" after the port's display
    // name.
    ASSERT_NE(rig.addMapping(PanelIds::transpose, 7, 1, 0, 0), 0);
    rig.show(PanelIds::transpose);

    const QModelIndex mapping = rig.model->index(0, 0, rig.cell(1, 0));
    const QString port = portDisplayName(rig.names, 0, true);
    ASSERT_TRUE(port.contains(names[0]));
    const QString text = port + QStringLiteral(" Ch1 Scale");
    EXPECT_EQ(mapping.data().toString(), text);
    // The tool tip is the plain text converted to rich text, so the markup is escaped. Rendering
    // it back through shownToolTip yields exactly the mapping text.
    EXPECT_EQ(toolTip(mapping), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    EXPECT_EQ(shownToolTip(mapping), text);
}

TEST(PropertiesPanel, AChoiceWithoutASelectionShowsNoOptionText)
{
    PanelRig rig;
    rig.show(PanelIds::channelFilter);
    EXPECT_EQ(rig.cell(1, 1).data().toString(), QStringLiteral("Off"));
    // Parameter 2 of the channel filter has no option selected (-1). Its display data stays a
    // ComboValue rather than a label picked for -1.
    const QVariant nothing = rig.cell(2, 1).data();
    EXPECT_EQ(valueKind(nothing), ValueKind::Combo) << "no label taken for selected -1";
    EXPECT_EQ(ComboValue::fromVariant(nothing).selected, -1);
}

TEST(PropertiesPanel, ThePreviewAndToolBarStayWhileThePipeKeepsItsType)
{
    PanelRig rig;
    rig.show(PanelIds::lfo);
    // A QPointer is used so the test can tell later whether the panel deleted the preview widget.
    QPointer<QWidget> preview = rig.model->preview();
    ASSERT_TRUE(preview);
    EXPECT_NE(qobject_cast<LFOPreview *>(preview), nullptr);
    // The preview goes into the splitter at index 1, and the LFO pipe has no bulk-action tool bar.
    EXPECT_EQ(rig.splitter->indexOf(preview), 1);
    EXPECT_EQ(rig.model->toolBar(), nullptr);
    // Showing the same id again while the pipe keeps its type reuses the existing preview widget.
    rig.show(PanelIds::lfo);
    EXPECT_EQ(rig.model->preview(), preview.data()) << "the same pipe keeps its preview";

    // Another type under the same id (the hub replaced the pipe) makes another panel.
    pipe_t equalizer = {};
    equalizer_init(&equalizer);
    // The replacement takes over the old record's next link, so only the pipe's type changes.
    pipe_set_next(&equalizer, pipe_get_next(&rig.document().pipes().pipe(PanelIds::lfo)));
    rig.hub.reportPipe(PanelIds::lfo, equalizer);
    rig.show(PanelIds::lfo);
    EXPECT_TRUE(preview.isNull()) << "the old preview is deleted";
    ASSERT_NE(rig.model->preview(), nullptr);
    // The class is checked by name, so this file needs no header for the equalizer preview.
    EXPECT_EQ(QString::fromLatin1(rig.model->preview()->metaObject()->className()), QStringLiteral("EqualizerPreview"));

    // A pipe with bulk actions gets its tool bar; another pipe takes it away.
    rig.model->setEditorRegistry(nullptr);
    // The undo stack is cleared so that the count checked below holds only the bulk action.
    rig.edit.stack.clear();
    const QModelIndex cell = rig.document().indexOfPipe(PanelIds::channelFilter);
    ASSERT_TRUE(cell.isValid());
    rig.show(PanelIds::channelFilter);
    QPointer<QToolBar> toolBar = rig.model->toolBar();
    ASSERT_TRUE(toolBar);
    // The tool bar is inserted first in its host.
    EXPECT_EQ(rig.toolBarHost->indexOf(toolBar), 0);
    QStringList actions;
    for (QAction *action : toolBar->actions())
        actions << action->text();
    EXPECT_EQ(actions, QStringList({QStringLiteral("Enable All"), QStringLiteral("Disable All"), QStringLiteral("Invert")}));
    // Triggering Enable All sets the low 16 bits of the channel filter's word0 and makes a single
    // undo step.
    toolBar->actions().at(0)->trigger();
    EXPECT_EQ(rig.edit.stack.count(), 1) << "a bulk action is one undo step";
    EXPECT_EQ(pipe_get_word0(&rig.document().pipes().pipe(PanelIds::channelFilter)) & 0xFFFF, 0xFFFF);
    // Showing a pipe without bulk actions deletes the tool bar, which the QPointer then reports as
    // null.
    rig.show(PanelIds::transpose);
    EXPECT_TRUE(toolBar.isNull());
}

TEST(PropertiesPanel, TheControllerValueIsNamedByTheCatalog)
{
    FakeCatalog catalog;
    // The catalog names controller-value ranges: 0 is Off, 1 to 63 Low, and 64 to 126 High.
    catalog.values = std::make_shared<const EnumDefinition>(EnumDefinition{{
        {0, 0, EnumValueKind::Point, QStringLiteral("Off")},
        {1, 63, EnumValueKind::Discrete, QStringLiteral("Low")},
        {64, 126, EnumValueKind::Continuous, QStringLiteral("High")},
    }});
    PanelRig rig;
    rig.document().setParameterCatalog(&catalog);
    // A live value is stored for parameter 19 before show. The test does not fix which number cell
    // 17 shows; it derives the expected text from whatever the cell holds.
    rig.live.values[qMakePair(int(PanelIds::cc), 19)] = 100 << 7;
    rig.show(PanelIds::cc);
    const QModelIndex value = rig.cell(17, 1); // the selected channel's value, MSB part
    ASSERT_TRUE(value.isValid());
    const IntegerValue number = IntegerValue::fromVariant(value.data(Qt::EditRole));
    const EnumValue *entry = catalog.values->entryFor(number.value);
    // A value inside an entry reads as the label followed by the number in brackets; for example,
    // 100 falls in 64..126 and reads "High (100)". A value outside every entry reads as the number
    // alone.
    const QString expected = entry ? QStringLiteral("%1 (%2)").arg(entry->label, QString::number(number.value))
                                   : QString::number(number.value);
    EXPECT_EQ(value.data().toString(), expected);
    EXPECT_EQ(value.data(PipeModel::EnumDefinitionRole).value<EnumDefinitionPtr>(), catalog.values);
    EXPECT_FALSE(rig.cell(17, 0).data(PipeModel::EnumDefinitionRole).isValid()) << "only the value column";
    EXPECT_FALSE(rig.cell(16, 1).data(PipeModel::EnumDefinitionRole).isValid()) << "not a controller value";

    // A value no entry holds reads as the number alone; without labels the value's own text.
    catalog.values = std::make_shared<const EnumDefinition>(EnumDefinition{{{127, 127, EnumValueKind::Point, QStringLiteral("Max")}}});
    if (number.value != 127) {
        EXPECT_EQ(value.data().toString(), QString::number(number.value));
    }
    // With no definition at all, the cell no longer offers an EnumDefinitionRole.
    catalog.values.reset();
    EXPECT_FALSE(value.data(PipeModel::EnumDefinitionRole).value<EnumDefinitionPtr>());
}

TEST(PropertiesPanel, ControllerNumberCells)
{
    struct Case
    {
        const char *name;
        std::function<void(pipe_t *)> make;
        int32_t paramIndex;
        bool expected;
    };
    // Each case builds one pipe and names one parameter whose value cell must, or must not, be
    // marked as a controller number. The LFO, limiter and NRPN cases show that the same parameter
    // index flips with the pipe's settings.
    const Case cases[] = {
        {"LFO controller", [](pipe_t *p) { lfo_init(p); pipe_set_modifier_flag(p, 1); }, 1, true},
        {"LFO other", [](pipe_t *p) { lfo_init(p); pipe_set_modifier_flag(p, 1); }, 2, false},
        {"CC remap bound", [](pipe_t *p) { cc_remap_init(p, 0, 127, 0, 127); }, 4, true},
        {"CC table slot", [](pipe_t *p) { cc_bank_init(p, 1); }, 8, true},
        {"CC table live value", [](pipe_t *p) { cc_bank_init(p, 1); }, 9, false},
        {"CC MSB number", [](pipe_t *p) { cc_init(p, 1); }, 1, true},
        {"CC LSB number at LSB resolution", [](pipe_t *p) { cc_init(p, 1); cc_set_resolution(p, CC_RES_7BIT_LSB); }, 2, true},
        {"limiter on controllers", [](pipe_t *p) { limiter_init(p); pipe_set_byte5(p, 1); limiter_set_any_id(p, 0); }, 4, true},
        {"limiter on any controller", [](pipe_t *p) { limiter_init(p); pipe_set_byte5(p, 1); limiter_set_any_id(p, 1); }, 4, false},
        {"limiter on notes", [](pipe_t *p) { limiter_init(p); limiter_set_any_id(p, 0); }, 4, false},
        {"NRPN coarse controller enabled",
         [](pipe_t *p) { cc_nrpn_init(p, 1, 1); cc_nrpn_set_value_coarse_cc_enabled(p, 1); }, 9, true},
        {"NRPN fine controller disabled",
         [](pipe_t *p) { cc_nrpn_init(p, 1, 1); cc_nrpn_set_value_fine_cc_enabled(p, 0); }, 11, false},
        {"transpose", [](pipe_t *p) { transpose_init(p, 1); }, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new store, so no record carries over from the one before. The
        // pipe under test sits in slot 2 and is then shown by that id.
        StoreFixture store;
        c.make(&store.pipeRecords[2]);
        store.addRow(0, 0, {1, 2});
        PanelRig rig(store);
        rig.model->setEditorRegistry(nullptr);
        rig.show(2);
        const QModelIndex value = rig.cell(c.paramIndex, 1);
        ASSERT_TRUE(value.isValid());
        EXPECT_EQ(value.data(PipeModel::ControllerNumberRole).toBool(), c.expected);
        // The name column is never marked, only the value column.
        EXPECT_FALSE(value.sibling(value.row(), 0).data(PipeModel::ControllerNumberRole).toBool());
    }
}

} // namespace
