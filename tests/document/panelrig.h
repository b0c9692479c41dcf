#pragma once

// The properties panel as the main window sets it up, over a real document: a window with the
// tool-bar layout, the preview splitter and the properties tree view, the view's ParamDelegate and
// a PipeModel with the window as parent; the document's pipeChanged and a stand-in hub mirror's
// statusChanged and pipeChanged connected to the model the way the window connects them. The item
// model tester watches the PipeModel in warning mode: the wide dataChanged ranges the model sends
// on purpose (bottom-right one row past the last) are tolerated, every other complaint fails the
// test.

#include "editrig.h"

#include "support/modelchecker.h"

#include "document/pipenameprovider.h"

#include "pipes/basepipe.h"
#include "pipes/editorpipefactory.h"
#include "pipes/hublinkstatus.h"
#include "pipes/iparametercatalog.h"
#include "pipes/iparameterpicker.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/paramdelegate.h"
#include "pipes/pipemodel.h"

#include "pipecore/records_cc.h"
#include "pipecore/records_cctable.h"
#include "pipecore/records_clock.h"
#include "pipecore/records_filter.h"
#include "pipecore/records_lfo.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

// Stands in for the hub mirror: the two signals the properties panel follows.
class FakeHubLink : public QObject
{
    Q_OBJECT

public:
    void setStatus(HubLinkStatus::Status status) { emit statusChanged(status); }
    void reportPipe(pipe_id_t id, const pipe_t &pipe) { emit pipeChanged(id, pipe); }

signals:
    void statusChanged(HubLinkStatus::Status status);
    void pipeChanged(pipe_id_t pipeId, pipe_t pipe);
};

// The hub's live parameter values, set by the test.
class FakeLiveValues : public ILiveDeviceInfo
{
public:
    QHash<QPair<int, int>, int32_t> values; // (pipe id, paramIndex) -> value

    uint8_t microtuningCount() const override { return 8; }
    const Microtuning *microtuning(uint8_t) const override { return &m_empty; }
    int32_t liveValue(pipe_id_t pipe, uint32_t paramIndex) const override
    {
        return values.value(qMakePair(int(pipe), int(paramIndex)), 0);
    }

private:
    Microtuning m_empty;
};

// A catalog that names one parameter and its values for every controller record.
class FakeCatalog : public IParameterCatalog
{
public:
    QString name = QStringLiteral("Cutoff");
    EnumDefinitionPtr values;

    bool productName(uint16_t, CatalogProduct *) const override { return false; }
    bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
    QString errorString() const override { return {}; }
    EnumDefinitionPtr enumDefinition(const pipe_t &) const override { return values; }
    QString parameterName(const pipe_t &) const override { return name; }
};

// The picker seam answered from a script while it is installed; `during` runs while the "dialog"
// is open (it may change the document, as a user could meanwhile).
class ScriptedPicker : public IParameterPicker
{
public:
    ScriptedPicker() : m_previous(parameterPicker()) { setParameterPicker(this); }
    ~ScriptedPicker() override { setParameterPicker(m_previous); }
    ScriptedPicker(const ScriptedPicker &) = delete;
    ScriptedPicker &operator=(const ScriptedPicker &) = delete;

    bool accept = true;
    QJsonObject binding;
    std::function<void()> during;
    struct Call
    {
        int currentParameterId = 0;
        Mode mode = ChooseBinding;
        bool rpn = false;
    };
    QList<Call> calls;

    bool pick(const IParameterCatalog *, int currentParameterId, Mode mode, QWidget *, bool rpn,
              QJsonObject *out) override
    {
        calls.append({currentParameterId, mode, rpn});
        if (during)
            during();
        if (accept)
            *out = binding;
        return accept;
    }

private:
    IParameterPicker *m_previous;
};

// A small editor class over the Channel Filter record (bits of word 0 are engine parameters 1-16)
// for the value types no kind offers in every form: a choice with a disabled option, a choice with
// nothing selected, a held button and a check box.
//   1 "Choice": "Off", "On", "Locked" (disabled) from bit 0.
//   2 "Nothing": a choice whose selected index is -1.
//   3 "Hold": a button; writes bit 2 while held.
//   4 "Check": a check box over bit 3.
//   5 "Later": a choice from bit 4 that writes only when its editor closes.
//   6 "Extra": a check box over bit 5, listed only while bit 4 is set; "Later" relayouts.
class PanelProbePipe : public BasePipe, public BaseParamHandler
{
public:
    PanelProbePipe();

    void buildParams(const pipe_t &pipe, const Mappings &mappings) override;
    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    QVariant displayValue(const pipe_t &pipe, const IParam *param) const override;
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
};

// Every kind, with the probe in place of the Channel Filter.
const EditorPipeRegistry &panelProbeRegistry();

// Row 0: Input 1 on port 0 -> Transpose 2 (+3) -> CC 3 (modifier, 7-bit MSB) -> Clock 4
// (modifier) -> CC LFO 5 (modifier) -> Channel Filter 6 -> CC Table 7 (modifier) -> Output 8 on 2.
struct PanelIds
{
    static constexpr pipe_id_t input = 1;
    static constexpr pipe_id_t transpose = 2;
    static constexpr pipe_id_t cc = 3;
    static constexpr pipe_id_t clock = 4;
    static constexpr pipe_id_t lfo = 5;
    static constexpr pipe_id_t channelFilter = 6;
    static constexpr pipe_id_t ccTable = 7;
    static constexpr pipe_id_t output = 8;
};
StoreFixture panelFixture();

struct PanelRig
{
    explicit PanelRig(const StoreFixture &store = panelFixture());
    ~PanelRig();

    PipelineModel &document() { return *edit.document; }
    // Shows a pipe as the window does: the document's mapping capacity, the fake live values.
    void show(pipe_id_t id, uint16_t capacity = 0);
    // A mapping added through the document (one undo step, cleared from the stack).
    uint16_t addMapping(pipe_id_t id, uint8_t key, uint8_t param, uint8_t port = 0, uint8_t channel = 0);
    // Column `column` of the first row of a paramIndex.
    QModelIndex cell(int32_t paramIndex, int column) const;
    // The stored value of one engine parameter of a pipe.
    int stored(pipe_id_t id, int paramIndex) const;
    // Lays the view out and puts it on screen (mouse and focus tests).
    void showWindow();

    EditRig edit;
    SyncedPipeNameProvider names;
    FakeLiveValues live;
    FakeHubLink hub;
    QWidget window;
    QVBoxLayout *toolBarHost = nullptr;
    QSplitter *splitter = nullptr;
    QTreeView *view = nullptr;
    ParamDelegate *delegate = nullptr;
    PipeModel *model = nullptr;
    std::unique_ptr<ModelChecker> checker;
};
