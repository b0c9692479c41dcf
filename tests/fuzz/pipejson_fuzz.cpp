// Pipe JSON from outside: preset files, the loopback interface and AI clients hand a "parameters"
// object to the import. For any object over any kind's default record (or any record bytes), the
// import must end without undefined behaviour, either refusing with a text or giving a record;
// a record imported over a default must export again, import its own export, and describe its
// parameters. The export written as text (exportPipeJsonText) must give, for the record given and
// the one imported, the bytes Qt writes for the object export with the same warnings, or fail alike;
// it fails only for a record of no kind the hub runs.
// Input: a kind selector, a flags byte (bit 0 keep a generator as source, bit 1 take the next 12
// bytes as the record), then the JSON text.

#include "tests/support/pipefixtures.h"

#include "pipecore/records_scale.h"
#include "pipes/parammetadata.h"
#include "pipes/pipejson.h"
#include "pipes/valuetypes.h"

#include <QJsonDocument>

#include <string>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// Qt 5.15's JSON parser does not free the container value of a member that a later member of the
// same name replaces ({"a":{},"a":1}); that is no finding of the code under test. Its frames carry
// no symbols, so the suppression names the module.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void checkTextExport(pipefixtures::FakePipeDocument &document, const pipe_t &record)
{
    QJsonObject parameters;
    QJsonArray mappings;
    QString objectError;
    QStringList objectWarnings;
    const bool objectOk = exportPipeJson(0, &document, nullptr, nullptr, record, &parameters, &mappings, nullptr,
                                         &objectError, nullptr, &objectWarnings);
    std::string parametersText;
    std::string mappingsText;
    QString textError;
    QStringList textWarnings;
    const bool textOk = exportPipeJsonText(0, &document, nullptr, nullptr, record, &parametersText, &mappingsText,
                                           &textError, nullptr, &textWarnings);
    if (objectOk != textOk || objectError != textError || objectWarnings != textWarnings || !mappingsText.empty())
        std::abort();
    // Whatever its parameter bytes, a record of a kind the hub runs exports: a value the form cannot
    // hold is written as the nearest one, with a warning. (A note lookup of type 3 is no kind.)
    const uint8_t type = pipe_get_type(&record);
    const bool runnable = type != PIPE_TYPE_EMPTY && type < PIPE_TYPE_COUNT &&
                          (type != PIPE_TYPE_NOTE_TO_DEGREE || note_lookup_get_type(&record) != 3);
    if (!objectOk && runnable)
        std::abort();
    const QByteArray expected =
        parameters.isEmpty() ? QByteArray() : QJsonDocument(parameters).toJson(QJsonDocument::Compact);
    if (objectOk && parametersText != expected.toStdString())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    registerValueTypes();
    static const std::vector<pipefixtures::DefaultPipe> kinds = pipefixtures::defaultPipes();
    pipe_t record = kinds[data[0] % kinds.size()].record;
    const bool keepGenerator = data[1] & 1;
    const bool rawRecord = data[1] & 2;
    data += 2;
    size -= 2;
    if (rawRecord) {
        if (size < sizeof record.bytes)
            return 0;
        std::memcpy(record.bytes, data, sizeof record.bytes);
        data += sizeof record.bytes;
        size -= sizeof record.bytes;
    }
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (!json.isObject())
        return 0;

    pipefixtures::FakePipeDocument document;
    checkTextExport(document, record);
    pipe_t result;
    std::memset(result.bytes, 0xA5, sizeof result.bytes);
    const pipe_t untouched = result;
    MappableKeys keys;
    QString error;
    if (!importPipeJson(0, &document, nullptr, nullptr, record, json.object(), &result, &keys, &error, keepGenerator)) {
        if (error.isEmpty() || !(result == untouched))
            std::abort();
        return 0;
    }
    checkTextExport(document, result);
    if (rawRecord)
        return 0;

    QJsonObject parameters;
    QJsonArray mappings;
    if (!exportPipeJson(0, &document, nullptr, nullptr, result, &parameters, &mappings, nullptr, &error))
        std::abort();
    pipe_t again;
    if (!importPipeJson(0, &document, nullptr, nullptr, result, parameters, &again, nullptr, &error, result.isSource()))
        std::abort();
    QJsonArray metadata;
    exportPipeParameterMetadata(0, &document, nullptr, nullptr, result, &metadata, &error);
    return 0;
}
