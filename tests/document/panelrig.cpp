/*
 * Implements the properties-panel test rig and its probe editor class. PanelProbePipe reads single
 * bits of a record's word 0 to present six parameters of different value types. panelProbeRegistry
 * serves it in place of the Channel Filter kind, and panelFixture lays out one row with one pipe
 * of each kind. PanelRig builds the widgets, points the PipeModel at that registry and wires the
 * document's and fake hub's signals to the model, with a ModelChecker watching it. The destructor
 * drops the checker and then the model.
 */
#include "panelrig.h"

#include "pipes/mappinghelpers.h"
#include "pipes/valuetypes.h"

#include "pipecore/midipipeline.h"
#include "pipecore/pipetypetable.h"

#include <QApplication>

namespace {

bool bit(const pipe_t &pipe, int index)
{
    // Bit `index` of word 0, counted from the least significant bit.
    return (pipe_get_word0(&pipe) >> index) & 1;
}

ComboValue choice(int selected)
{
    // Index 0 is "Off", 1 is "On" and 2 is "Locked". The second list holds the matching keys. A
    // selected value of -1 marks no option.
    return ComboValue({QStringLiteral("Off"), QStringLiteral("On"), QStringLiteral("Locked")},
                      {QStringLiteral("off"), QStringLiteral("on"), QStringLiteral("locked")}, selected);
}

} // namespace

PanelProbePipe::PanelProbePipe()
{
    // These five parameters are added for every record. The fifth is flagged CommitOnClose, so
    // "Later" writes only when its editor closes.
    addParam(1, 0, 1, this);
    addParam(2, 0, 2, this);
    addParam(3, 0, 3, this);
    addParam(4, 0, 4, this);
    addParam(5, BaseParam::CommitOnClose, 5, this);
}

void PanelProbePipe::buildParams(const pipe_t &pipe, const Mappings &)
{
    // "Extra" is added only while bit 4 is set. That bit is the one "Later" writes, and its edit
    // asks for a relayout.
    if (bit(pipe, 4))
        addParam(6, 0, 6, this);
}

QString PanelProbePipe::name(const pipe_t &, const IParam *param) const
{
    static const char *const names[] = {"", "Choice", "Nothing", "Hold", "Check", "Later", "Extra"};
    // The ordinal indexes the names table, so ordinals 1 to 6 pick "Choice" to "Extra".
    return QString::fromLatin1(names[param->ordinal()]);
}

QString PanelProbePipe::key(const pipe_t &pipe, const IParam *param) const
{
    // The key is the lower-cased name, for example "choice".
    return name(pipe, param).toLower();
}

QVariant PanelProbePipe::value(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case 1: {
        // Bit 0 selects "On" (1) or "Off" (0). "Locked" (2) is shown but marked disabled.
        ComboValue value = choice(bit(pipe, 0) ? 1 : 0);
        value.disabled.insert(2);
        return QVariant::fromValue(value);
    }
    case 2:
        // A choice with nothing selected.
        return QVariant::fromValue(choice(-1));
    case 3:
        return QVariant::fromValue(ButtonValue("Hold"));
    case 4:
        return QVariant::fromValue(BoolValue(bit(pipe, 3)));
    case 5:
        return QVariant::fromValue(choice(bit(pipe, 4) ? 1 : 0));
    case 6:
        return QVariant::fromValue(BoolValue(bit(pipe, 5)));
    default:
        // Any other index has no value and gives an invalid QVariant.
        return {};
    }
}

QVariant PanelProbePipe::displayValue(const pipe_t &pipe, const IParam *param) const
{
    // The displayed value is the same as the edit value.
    return value(pipe, param);
}

ParamEdit PanelProbePipe::setValue(const pipe_t &, const IParam *param, const QVariant &value) const
{
    switch (param->paramIndex()) {
    case 1:
    case 5: {
        const int selected = ComboValue::fromVariant(value).selected;
        // Only "Off" and "On" can be written. Picking "Locked" (2) or nothing (-1) gives no edit.
        if (selected != 0 && selected != 1)
            return ParamEdit::none();
        ParamEdit edit(param->paramIndex(), selected);
        edit.relayout = param->paramIndex() == 5; // "Extra" comes and goes with it
        return edit;
    }
    case 3:
    case 4:
    case 6:
        // A check or button value becomes 1 or 0 for its parameter.
        return ParamEdit(param->paramIndex(), boolFromVariant(value) ? 1 : 0);
    default:
        return ParamEdit::none();
    }
}

const EditorPipeRegistry &panelProbeRegistry()
{
    // The static local is built once, on the first call. Every later call returns the same
    // registry: the editor kinds with the Channel Filter entry replaced by the probe.
    static const EditorPipeRegistry registry = [] {
        EditorPipeRegistry made = EditorPipeRegistry::editorKinds();
        made.add(PIPE_TYPE_CHANNEL_FILTER, [](const pipe_t &) -> std::unique_ptr<BasePipe> {
            return std::make_unique<PanelProbePipe>();
        });
        return made;
    }();
    return registry;
}

StoreFixture panelFixture()
{
    StoreFixture store;
    store.setTranspose(PanelIds::transpose, 3);
    cc_init(&store.pipeRecords[PanelIds::cc], 1);
    bpm_init(&store.pipeRecords[PanelIds::clock], 1);
    lfo_init(&store.pipeRecords[PanelIds::lfo]);
    // The LFO record gets modifier flag 1, so it counts as a modifier in the row described in the
    // header.
    pipe_set_modifier_flag(&store.pipeRecords[PanelIds::lfo], 1);
    filter_channel_init(&store.pipeRecords[PanelIds::channelFilter], 0);
    cc_bank_init(&store.pipeRecords[PanelIds::ccTable], 1);
    store.setOutput(PanelIds::output, 2);
    // Row 0 at (0, 0), in the order of the PanelIds constants.
    store.addRow(0, 0,
                 {PanelIds::input, PanelIds::transpose, PanelIds::cc, PanelIds::clock, PanelIds::lfo,
                  PanelIds::channelFilter, PanelIds::ccTable, PanelIds::output});
    return store;
}

PanelRig::PanelRig(const StoreFixture &store) : edit(&store), names(&edit.sync, edit.document.get())
{
    // Value types and the pipe type table are set up before the model is built.
    registerValueTypes();
    initPipeTypeTable();
    edit.document->setPipeNameProvider(&names);
    auto *layout = new QVBoxLayout(&window);
    toolBarHost = new QVBoxLayout;
    layout->addLayout(toolBarHost);
    splitter = new QSplitter(Qt::Vertical, &window);
    layout->addWidget(splitter);
    view = new QTreeView;
    splitter->addWidget(view);
    delegate = new ParamDelegate(view);
    // The model takes the tool-bar layout, the splitter, the delegate and the name provider, with
    // the window as its parent.
    model = new PipeModel(&window, toolBarHost, splitter, delegate, &names);
    model->setEditorRegistry(&panelProbeRegistry());
    view->setModel(model);
    view->setItemDelegate(delegate);
    window.resize(500, 700);

    QObject::connect(edit.document.get(), &IPipeDocument::pipeChanged, model,
                     qOverload<const QModelIndex &>(&PipeModel::onPipeChanged));
    // The hub's pipeChanged is connected to the document before the model. Qt calls directly
    // connected slots in connection order, so the document is updated first.
    QObject::connect(&hub, &FakeHubLink::pipeChanged, edit.document.get(),
                     qOverload<pipe_id_t, pipe_t>(&PipelineModel::onPipeChanged));
    QObject::connect(&hub, &FakeHubLink::pipeChanged, model, qOverload<pipe_id_t, pipe_t>(&PipeModel::onPipeChanged));
    QObject::connect(&hub, &FakeHubLink::statusChanged, model, &PipeModel::onSyncStatusChanged);

    // The offscreen platform says what it cannot do when a window is shown; not the model's fault.
    checker = std::make_unique<ModelChecker>(
        model, QStringList{QStringLiteral("bottomRight.isValid()"), QStringLiteral("This plugin does not support")});
}

PanelRig::~PanelRig()
{
    // The checker watches the model, so it goes before the model is deleted.
    checker.reset();
    // The model goes before the document it follows.
    delete model;
    model = nullptr;
}

void PanelRig::show(pipe_id_t id, uint16_t capacity)
{
    // A capacity of 0 means the document's own maximum number of mappings.
    if (capacity == 0)
        capacity = uint16_t(edit.document->mappings().maxMappings());
    model->setPipe(id, edit.document.get(), &live, capacity);
}

uint16_t PanelRig::addMapping(pipe_id_t id, uint8_t key, uint8_t param, uint8_t port, uint8_t channel)
{
    // A CC-triggered mapping record for the given port, channel, pipe and parameter.
    const mapping_t mapping = packMapping(port, channel, id, 0, 127, param, 0, MAPPING_TRIGGER_CC, false, 0);
    const uint16_t index = edit.document->map(id, key, mapping_word0(&mapping), mapping_word1(&mapping));
    // Clearing the stack leaves the mapping in place but removes its undo step, so tests start
    // with an empty stack.
    edit.stack.clear();
    return index;
}

QModelIndex PanelRig::cell(int32_t paramIndex, int column) const
{
    const QModelIndex row = model->indexForParam(paramIndex);
    // An invalid index when the parameter has no row in the model.
    return row.isValid() ? row.sibling(row.row(), column) : QModelIndex();
}

int PanelRig::stored(pipe_id_t id, int paramIndex) const
{
    // pipeParam reads the record with a context holding the document's pipes and mappings and the
    // pipe's id.
    PipeContext context;
    context.pipes = &edit.document->pipes();
    context.mappings = &edit.document->mappings();
    context.id = id;
    return pipeParam(edit.document->pipeAt(id), paramIndex, context);
}

void PanelRig::showWindow()
{
    window.show();
    // The window is made active so focus lands in it. doItemsLayout lays out the rows so item
    // geometry is ready for mouse tests.
    QApplication::setActiveWindow(&window);
    view->doItemsLayout();
}
