#pragma once

// JSON helpers of the loopback interface's handlers that run on the GUI thread: reading
// non-negative integers out of request bodies, naming numbered things, and describing a pipe of
// the document by its place in the grid (its address, its state and, for Input and Output pipes,
// the ports it may select). Request bodies are outside input: every reader checks the JSON type
// and range and answers false with a fixed English text; nothing is sized by a value read.
// GUI thread only (the document and the name provider are GUI objects).

#include "localapi/shared/pipeaddress.h"
#include "pipecore/pipe.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QModelIndex>
#include <QString>

#include <cstdint>

class ILiveDeviceInfo;
class IPipeNameProvider;
class PipelineModel;

// A JSON number >= 0 that is whole and within int, or a JSON string that reads as a decimal
// integer >= 0; anything else (null, bool, fraction, negative, array, object) gives false and
// leaves `out` unchanged.
bool readNonNegativeInt(const QJsonValue &value, int *out);

// Reads optional members of a request object; the first failure's text stays in error().
class JsonFieldReader
{
public:
    explicit JsonFieldReader(QJsonObject object) : m_object(std::move(object)) {}

    // An absent member leaves `out` unchanged and succeeds; a present one must pass
    // readNonNegativeInt, else error() becomes "<name> must be a non-negative integer.".
    bool optionalNonNegativeInt(const QString &name, int *out);
    // The same, keeping the low 16 bits.
    bool optionalNonNegative16(const QString &name, uint16_t *out);

    const QString &error() const { return m_error; }
    const QJsonObject &object() const { return m_object; }

private:
    QJsonObject m_object;
    QString m_error;
};

// ["<prefix> A", "<prefix> B", ...] for `count` entries, the letters counting from `first`.
QJsonArray numberedNames(const QString &prefix, int count, QChar first = QLatin1Char('A'));

// The one-segment pipe address [[row, column]]: the loopback interface's pipeAddressFromCell.
inline QJsonArray pipeAddressJson(int row, int column)
{
    return pipeAddressFromCell(row, column);
}

// Finds the pipe at (row, column) of the document's grid. On success fills the index, the pipe id
// and the record (each may be null); on failure the error text says which check failed (row,
// pipeline row, column, model index, pipe).
bool resolvePipeAddress(const PipelineModel &document, int row, int column, QModelIndex *index, pipe_id_t *pipeId,
                        pipe_t *pipe, QString *error);

// {"id", "name", "kind" ("physical" for ports 0..7, else "virtual"), "allowed", "selected"}.
QJsonObject portOptionJson(int port, const QString &name, bool allowed, bool selected);

// The pipe at (row, column) as {"address", "type", "broken" (true or false), "parameters",
// "mappings"}; false with the error text when the address does not resolve or the pipe cannot be
// exported.
bool pipeStateJson(PipelineModel &document, ILiveDeviceInfo *live, IPipeNameProvider *names, int row, int column,
                   QJsonObject *out, QString *error);

// For an Input or Output pipe, the ports it may select: {"parameter" ("source" or
// "destination"), "direction" ("input" or "output"), "selectedPortId", "selectedPortName" (when
// the port is below 16), "ports" (16 portOptionJson entries)}. Other kinds leave `out` empty.
void pipePortOptionsJson(const PipelineModel &document, const IPipeNameProvider &names, pipe_id_t pipeId,
                         const pipe_t &pipe, QJsonObject *out);
