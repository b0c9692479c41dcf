// The telemetry stream packer over stored rows read back from the database, as fuzz input makes
// them: keys of any length (empty ones too), events of any size up to beyond a whole body, empty
// events, rows in key order. Every body must stay below 65,536 bytes, read back as the collector
// reads it with every length equal to the bytes that follow, carry each key's header right before
// its key's first packed event, hold exactly the packed rows in order, and leave out only rows that
// are empty or did not fit.

#include "telemetry/telemetrystream.h"

#include "telemetrycollector/telemetrystreamreader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct FuzzRow
{
    int64_t id;
    int key; // 0: an empty key
    QByteArray keyBytes;
    QByteArray event;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // Four keys whose lengths the input chooses (0: empty), each its own bytes.
    QByteArray keys[5];
    for (int k = 1; k <= 4; ++k)
        keys[k] = QByteArray(int(data[k - 1]) * 3, char('A' + k));
    std::vector<FuzzRow> rows;
    for (size_t pos = 4; pos + 3 <= size && rows.size() < 400; pos += 3) {
        const uint8_t selector = data[pos];
        int length = int(data[pos + 1]) << 8 | int(data[pos + 2]);
        if (selector & 0x80)
            length %= 64; // mostly small events, as the editor writes them
        else if (selector & 0x40)
            length += 4096; // some beyond a whole body
        const int key = selector % 5;
        rows.push_back({int64_t(rows.size() + 1), key, keys[key], QByteArray(length, char(rows.size()))});
    }
    // The select orders by key, then by event id.
    std::stable_sort(rows.begin(), rows.end(), [](const FuzzRow &a, const FuzzRow &b) { return a.key < b.key; });

    TelemetryStreamPacker packer;
    QByteArray lastHeader;
    std::vector<const FuzzRow *> packed;
    // The rows' bytes are lent for the call only, as a statement's columns are until its next step.
    QByteArray lentKey;
    QByteArray lentEvent;
    for (const FuzzRow &row : rows) {
        const int before = packer.size();
        lentKey = row.keyBytes;
        lentEvent = row.event;
        lentKey.detach();
        lentEvent.detach();
        const bool taken = packer.add(row.id, QByteArray::fromRawData(lentKey.constData(), lentKey.size()),
                                      QByteArray::fromRawData(lentEvent.constData(), lentEvent.size()));
        lentKey.fill('\xee');
        lentEvent.fill('\xee');
        const bool headerDue = lastHeader.isNull() || lastHeader != row.keyBytes;
        const int needed = 4 + row.event.size() + (headerDue ? 4 + row.keyBytes.size() : 0);
        if (taken) {
            check(!row.keyBytes.isEmpty() && !row.event.isEmpty());
            check(packer.size() == before + needed);
            if (headerDue)
                lastHeader = row.keyBytes;
            packed.push_back(&row);
        } else {
            // Left out only when empty or when it would not fit.
            check(packer.size() == before);
            check(row.keyBytes.isEmpty() || row.event.isEmpty() || before + needed >= 65536);
        }
    }
    check(packer.size() < 65536);
    check(packer.packedIds().size() == packed.size());

    const QByteArray &body = packer.body();
    const zttest::TelemetryStreamContent content =
        zttest::readTelemetryStream(std::string_view(body.constData(), size_t(body.size())));
    check(content.ok);
    size_t item = 0;
    const QByteArray *current = nullptr;
    for (size_t i = 0; i < packed.size(); ++i) {
        check(packer.packedIds()[i] == packed[i]->id);
        if (!current || *current != packed[i]->keyBytes) {
            // The key's header, right before its first packed event.
            check(item < content.items.size() && content.items[item].isKey);
            check(content.items[item].bytes.size() == size_t(packed[i]->keyBytes.size()));
            check(std::memcmp(content.items[item].bytes.data(), packed[i]->keyBytes.constData(),
                              content.items[item].bytes.size())
                  == 0);
            current = &packed[i]->keyBytes;
            ++item;
        }
        check(item < content.items.size() && !content.items[item].isKey);
        check(content.items[item].bytes.size() == size_t(packed[i]->event.size()));
        check(std::memcmp(content.items[item].bytes.data(), packed[i]->event.constData(),
                          content.items[item].bytes.size())
              == 0);
        ++item;
    }
    check(item == content.items.size());
    return 0;
}
