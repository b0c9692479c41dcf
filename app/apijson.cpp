/*
 * Checked readers and JSON builders for the loopback handlers. readNonNegativeInt is the single
 * validation step under both JsonFieldReader members, which record the first failing member's name
 * in m_error. resolvePipeAddress turns a (row, column) cell into a model index, pipe id and
 * record. pipeStateJson builds on it and on exportPipeJson. pipePortOptionsJson lists the 16 ports
 * with the heap's allowed flags.
 */
#include "app/apijson.h"

#include "document/pipedisplayname.h"
#include "document/pipelinemodel.h"
#include "document/midipipelinetablemodel.h"
#include "pipecore/records_basic.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"

#include <cmath>
#include <limits>

bool readNonNegativeInt(const QJsonValue &value, int *out)
{
    // JSON numbers arrive as doubles, so wholeness and range are checked before any conversion.
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range test comes before the int cast so an out-of-range or non-finite double is
        // never converted; for example 3e10 is refused here.
        if (!std::isfinite(number) || number < 0 || number > double(std::numeric_limits<int>::max()))
            return false;
        const int whole = int(number);
        // Rejects fractions: 2.5 casts to 2, and 2.0 differs from 2.5, so false; 7.0 passes as 7.
        if (double(whole) != number)
            return false;
        *out = whole;
        return true;
    }
    // The string form is parsed as base 10 only; a failed parse or a negative value gives false
    // without touching out.
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().toInt(&ok, 10);
        if (!ok || number < 0)
            return false;
        *out = number;
        return true;
    }
    return false;
}

bool JsonFieldReader::optionalNonNegativeInt(const QString &name, int *out)
{
    const auto it = m_object.constFind(name);
    // An absent member counts as success and leaves out at its prior value, so callers preset
    // defaults before reading.
    if (it == m_object.constEnd())
        return true;
    if (!readNonNegativeInt(it.value(), out)) {
        m_error = QStringLiteral("%1 must be a non-negative integer.").arg(name);
        return false;
    }
    return true;
}

bool JsonFieldReader::optionalNonNegative16(const QString &name, uint16_t *out)
{
    const auto it = m_object.constFind(name);
    if (it == m_object.constEnd())
        return true;
    int value = 0;
    if (!readNonNegativeInt(it.value(), &value)) {
        m_error = QStringLiteral("%1 must be a non-negative integer.").arg(name);
        return false;
    }
    *out = uint16_t(value & 0xFFFF);
    return true;
}

QJsonArray numberedNames(const QString &prefix, int count, QChar first)
{
    QJsonArray names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("%1 %2").arg(prefix, QChar(char16_t(first.unicode() + i))));
    return names;
}

bool resolvePipeAddress(const PipelineModel &document, int row, int column, QModelIndex *index, pipe_id_t *pipeId,
                        pipe_t *pipe, QString *error)
{
    // Each check writes its own fixed text, when an error pointer is given, and returns false;
    // nothing else is written on failure.
    const auto fail = [error](const char *text) {
        if (error)
            *error = QString::fromLatin1(text);
        return false;
    };
    const MidiPipelineTableModel &table = document.tableModel();
    if (row < 0 || row >= table.rowCount())
        return fail("Pipe address row is out of range.");
    // The column is only meaningful on a pipeline row, so the row kind is checked before its pipe
    // count.
    if (table.rowKind(row) != MidiPipelineTableModel::ROW_PIPELINE)
        return fail("Pipe address row does not reference a pipeline.");
    if (column < 0 || column >= int(table.rowPipeCount(row)))
        return fail("Pipe address column is out of range.");
    const QModelIndex cell = document.index(row, column);
    if (!cell.isValid())
        return fail("Pipe address does not reference a valid model index.");
    // Id 0 marks a cell without a pipe; the record is fetched only after this check.
    const pipe_id_t id = document.pipeIdAt(cell);
    if (id == 0)
        return fail("Pipe address does not reference a pipe.");
    if (index)
        *index = cell;
    if (pipeId)
        *pipeId = id;
    if (pipe)
        *pipe = document.pipeAt(id);
    return true;
}

QJsonObject portOptionJson(int port, const QString &name, bool allowed, bool selected)
{
    QJsonObject option;
    option.insert(QStringLiteral("id"), port);
    option.insert(QStringLiteral("name"), name);
    option.insert(QStringLiteral("kind"), port < 8 ? QStringLiteral("physical") : QStringLiteral("virtual"));
    option.insert(QStringLiteral("allowed"), allowed);
    option.insert(QStringLiteral("selected"), selected);
    return option;
}

bool pipeStateJson(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names, int row, int column,
                   QJsonObject *out, QString *error)
{
    QModelIndex index;
    pipe_id_t pipeId = 0;
    pipe_t pipe{};
    if (!resolvePipeAddress(document, row, column, &index, &pipeId, &pipe, error))
        return false;
    const QString type = pipeDisplayName(pipe);
    // The display name must turn back into a pipe type; the probe record is thrown away and only
    // guards against types the JSON form cannot express.
    pipe_t probe{};
    if (!createPipeFromDisplayName(type, &probe)) {
        if (error)
            *error = QStringLiteral("Unsupported pipe type for JSON export: %1").arg(type);
        return false;
    }
    QJsonObject parameters;
    QJsonArray mappings;
    if (!exportPipeJson(pipeId, &document, live, names, pipe, &parameters, &mappings, nullptr, error))
        return false;
    QJsonObject state;
    state.insert(QStringLiteral("address"), pipeAddressFromCell(row, column));
    state.insert(QStringLiteral("type"), type);
    state.insert(QStringLiteral("broken"), pipe_get_broken(&pipe) != 0);
    state.insert(QStringLiteral("parameters"), parameters);
    state.insert(QStringLiteral("mappings"), mappings);
    // out is written only after every step succeeded, so a failure leaves the caller's object as
    // it was.
    if (out)
        *out = state;
    return true;
}

void pipePortOptionsJson(const PipelineModel &document, const IPipeNameProvider &names, pipe_id_t pipeId,
                         const pipe_t &pipe, QJsonObject *out)
{
    *out = QJsonObject();
    const uint8_t type = pipe_get_type(&pipe);
    if (type != PIPE_TYPE_INPUT && type != PIPE_TYPE_OUTPUT)
        return;
    const bool input = type == PIPE_TYPE_INPUT;
    // Zero-initialised; the heap fills in which of the 16 ports this pipe may take.
    bool allowed[16] = {};
    if (input)
        document.pipeHeap().allowedInputPorts(allowed, pipeId);
    else
        document.pipeHeap().allowedOutputPorts(allowed, pipeId);
    const int selected = io_get_port(&pipe);

    QJsonArray ports;
    // The "selected" flag can be true for at most one entry, and for none when the pipe's port is
    // 16 or above.
    for (int port = 0; port < 16; ++port)
        ports.append(portOptionJson(port, portDisplayName(names, port_t(port), input), allowed[port],
                                    port == selected));
    out->insert(QStringLiteral("parameter"), input ? QStringLiteral("source") : QStringLiteral("destination"));
    out->insert(QStringLiteral("direction"), input ? QStringLiteral("input") : QStringLiteral("output"));
    out->insert(QStringLiteral("selectedPortId"), selected);
    // A selected port of 16 or more still gives selectedPortId, but no selectedPortName.
    if (selected < 16)
        out->insert(QStringLiteral("selectedPortName"), portDisplayName(names, port_t(selected), input));
    out->insert(QStringLiteral("ports"), ports);
}
