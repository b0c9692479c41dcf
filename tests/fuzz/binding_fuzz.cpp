// A binding JSON object from any bytes applied to controller pipe records: bindings reach the
// document from the picker and, through the loopback interface, from outside, so every member of
// any JSON type must be checked before it lands in a record. Input: 12 record bytes, then the JSON.

#include "pipes/parameterbinding.h"

#include "pipecore/records_cc.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < sizeof(pipe_t))
        return 0;
    pipe_t given;
    std::memcpy(given.bytes, data, sizeof given.bytes);
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data + sizeof(pipe_t)), int(size - sizeof(pipe_t))));
    const QJsonObject binding = document.object();

    pipe_t cc, rpn, nrpn;
    cc_init(&cc, given.bytes[0] & 1);
    cc_nrpn_init(&rpn, 0, 1);
    cc_nrpn_init(&nrpn, 1, 0);
    for (const pipe_t &pipe : {given, cc, rpn, nrpn}) {
        pipe_t out;
        if (!applyBindingToPipe(pipe, binding, &out))
            continue;
        // An accepted binding yields a controller record of the protocol it names, and applying
        // it again changes nothing.
        if (!isCCPipe(out))
            std::abort();
        pipe_t again;
        if (!applyBindingToPipe(out, binding, &again) || !(again == out))
            std::abort();
    }
    return 0;
}
