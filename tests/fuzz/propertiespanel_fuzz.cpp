// The properties panel over records and mappings from outside (a hub, a preset file): whatever the
// record, its mapping records, the hub's later reports and the learned messages, reading every
// cell, writing values, learning and removing mappings, undo and redo and the deferred refresh
// never make a sanitizer report, and Qt's item-model tester finds nothing but the model's
// deliberately wide dataChanged ranges.
//
// Input: byte 0-11 the shown record (its next link cleared, so it sits in a row behind an Input),
// byte 12 the mapping count (at most 8), 6 bytes per mapping (key, parameter, port and channel,
// range low, range high, mode and trigger), then operations of 1 opcode byte and their operands.
//
// The value delegate is made once for the program, with a parent widget as in the window (which
// adds the catalog row); no view is attached, so a run is the model's own work and not a view's
// layout of it. A delegate made per run would fill Qt's font caches anew each time, and a run
// whose allocations do not balance makes libFuzzer run it again under the leak checker. A read of
// the model between operations reads one row with its mapping rows; the whole model is read once
// at the end.

#include "document/pipelinemodel.h"

#include "pipes/paramdelegate.h"
#include "pipes/pipemetatypes.h"
#include "pipes/pipemodel.h"
#include "pipes/valuetypes.h"

#include "pipecore/midimappings.h"
#include "pipecore/midipipes.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QWidget>
#include <QUndoStack>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt's offscreen platform never frees its screen, and fontconfig keeps what it loaded for the
// first text measured; neither is a finding of this target.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libfontconfig.so\n";
}

namespace {

QtMessageHandler g_previous = nullptr;

void failOnModelComplaint(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool tester = qstrcmp(context.category, "qt.modeltest") == 0;
    if (tester && !text.contains(QLatin1String("bottomRight.isValid()"))) {
        std::fprintf(stderr, "propertiespanel: %s\n", qPrintable(text));
        abort();
    }
    if (!tester && g_previous)
        g_previous(type, context, text);
}

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Every index of the model, children included.
void collect(const QAbstractItemModel &model, const QModelIndex &parent, QList<QModelIndex> *out)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            out->append(index);
            if (column == 0)
                collect(model, index, out);
        }
    }
}

// The roles the model answers, and one it does not (What's This).
constexpr int kReadRoles[] = {Qt::DisplayRole,    Qt::DecorationRole, Qt::EditRole,       Qt::ToolTipRole,
                              Qt::WhatsThisRole,  Qt::FontRole,       Qt::ForegroundRole, Qt::CheckStateRole,
                              Qt::AccessibleTextRole};

void readIndexes(const PipeModel &model, const QList<QModelIndex> &indexes)
{
    for (const QModelIndex &index : indexes) {
        for (const int role : kReadRoles)
            model.data(index, role);
        for (int role = PipeModel::MappingOpRole; role <= PipeModel::ControllerNumberRole; ++role)
            model.data(index, role);
        model.flags(index);
    }
}

void readEverything(const PipeModel &model)
{
    QList<QModelIndex> indexes;
    collect(model, QModelIndex(), &indexes);
    readIndexes(model, indexes);
}

// One row's cells and those of its children (the mapping rows).
void readRow(const PipeModel &model, const QModelIndex &row)
{
    if (!row.isValid())
        return;
    QList<QModelIndex> indexes;
    for (int column = 0; column < model.columnCount(); ++column)
        indexes.append(row.sibling(row.row(), column));
    collect(model, row, &indexes);
    readIndexes(model, indexes);
}

QWidget *g_panel = nullptr;
ParamDelegate *g_delegate = nullptr;

// A value of the cell's type moved by the input.
QVariant changedValue(const QVariant &value, uint8_t by)
{
    switch (valueKind(value)) {
    case ValueKind::Integer: {
        IntegerValue v = IntegerValue::fromVariant(value);
        const int64_t span = int64_t(v.maximum) - v.minimum + 1;
        return QVariant::fromValue(IntegerValue(int32_t(v.minimum + int64_t(by) % std::max<int64_t>(span, 1)),
                                                v.minimum, v.maximum));
    }
    case ValueKind::Combo: {
        ComboValue v = ComboValue::fromVariant(value);
        v.selected = v.labels.isEmpty() ? -1 : by % v.labels.size();
        return QVariant::fromValue(v);
    }
    case ValueKind::Bool:
        return QVariant::fromValue(BoolValue(!BoolValue::fromVariant(value).value));
    case ValueKind::Port:
        return QVariant::fromValue(PortValue(port_t(by & 0x0F)));
    case ValueKind::Button:
        return QVariant(bool(by & 1));
    default:
        return value;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_propertiespanel";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    registerValueTypes();
    initPipeTypeTable();
    g_previous = qInstallMessageHandler(&failOnModelComplaint);
    g_panel = new QWidget;
    g_delegate = new ParamDelegate(g_panel);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    pipe_t record = {};
    for (uint8_t &byte : record.bytes)
        byte = input.next();
    pipe_set_next(&record, 0);

    // Input 1 on MIDI A, then the record as pipe 2.
    static pipe_t pipeSlots[256];
    std::fill(std::begin(pipeSlots), std::end(pipeSlots), pipe_t{});
    static mapping_t records[64];
    std::fill(std::begin(records), std::end(records), mapping_free());
    static uint16_t heads[MAPPING_KEY_COUNT];
    std::fill(std::begin(heads), std::end(heads), 0);
    MidiPipes pipes;
    pipes.setStorage(pipeSlots, 256, nullptr, nullptr);
    input_init(&pipeSlots[1], 0);
    pipe_set_next(&pipeSlots[1], 2);
    pipes.setPipelineHead(0, 1, false);
    pipeSlots[2] = record;
    MidiMappings mappings;
    mappings.init(&pipes, records, 64, heads, nullptr);
    const int count = std::min<int>(input.next(), 8);
    for (int i = 0; i < count; ++i) {
        const uint8_t key = input.next() & 0x7F;
        mapping_t mapping = mapping_free();
        mapping.bytes[5] = input.next();
        mapping.bytes[0] = input.next();
        mapping.bytes[2] = input.next();
        mapping.bytes[3] = input.next();
        mapping.bytes[4] = input.next() & 0x7F;
        uint16_t predecessor = 0;
        mappings.addMapping(&predecessor, 2, key, mapping);
    }

    QUndoStack stack;
    PipelineModel document(nullptr, &stack, pipes, mappings, nullptr, nullptr, nullptr, nullptr);
    mappings.init(nullptr, nullptr, 0, nullptr, nullptr);
    pipes.setStorage(nullptr, 0, nullptr, nullptr);
    {
        PipeModel model(nullptr, nullptr, nullptr, g_delegate, nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        QObject::connect(&document, &IPipeDocument::pipeChanged, &model,
                         qOverload<const QModelIndex &>(&PipeModel::onPipeChanged));
        model.setPipe(2, &document, nullptr, uint16_t(document.mappings().maxMappings()));
        model.onSyncStatusChanged(HubLinkStatus::STATUS_IN_SYNC);

        for (int step = 0; step < 16 && !input.empty(); ++step) {
            const uint8_t op = input.next();
            const int rows = model.rowCount();
            const QModelIndex row = rows > 0 ? model.index(input.next() % rows, 0) : QModelIndex();
            switch (op % 9) {
            case 0:
                readRow(model, row);
                break;
            case 1:
            case 2: {
                if (!row.isValid())
                    break;
                const QModelIndex value = row.sibling(row.row(), 1);
                const QVariant changed = changedValue(value.data(Qt::EditRole), input.next());
                model.setData(value, value.data(PipeModel::PipeRole), PipeModel::PipeRole);
                model.setData(value, changed, op % 9 == 1 ? int(PipeModel::PreviewValueRole) : int(Qt::EditRole));
                break;
            }
            case 3: {
                if (!row.isValid())
                    break;
                const midi_event_t event{{input.next(), input.next(), input.next(), input.next()}};
                model.beginMapping(row.sibling(row.row(), 2), PipeModel::MappingLearn);
                model.completeMapping(PipeModel::MappingLearn, &event, nullptr);
                break;
            }
            case 4: {
                // The hub reports the pipe changed by itself: the record whole, as it sent it.
                pipe_t reported;
                for (uint8_t &byte : reported.bytes)
                    byte = input.next();
                document.onPipeChanged(2, reported);
                model.onPipeChanged(2, reported);
                break;
            }
            case 5:
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                break;
            case 6:
                if (row.isValid() && model.rowCount(row) > 0)
                    model.unmapRow(model.index(0, 2, row));
                break;
            case 7:
                if (input.next() & 1)
                    stack.undo();
                else
                    stack.redo();
                break;
            case 8:
                model.setPipe(2, &document, nullptr, uint16_t(document.mappings().maxMappings()));
                break;
            }
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        readEverything(model);
    }
    stack.clear(); // the commands point into the document
    return 0;
}
