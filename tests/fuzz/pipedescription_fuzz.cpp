// The pipe descriptions and the two preview curves over any record bytes: records come from preset
// files, backups and the hub, and microtuning and catalog names from the hub and the catalog file.
// Whatever the bytes, the description answers without reading past a table, is empty while tool tips
// are off and for the empty type, and is escaped rich text exactly for the controller kinds; the LFO
// curve stays finite and inside its bounds (also for a rate of 0, synced or not), and the equalizer
// curve inside its rectangle.
// Input: 12 record bytes, a flags byte (bit 0 shared bus, bit 1 tool tips off, bits 2-3 naming
// style, bit 4 a live hub, bit 5 modifier, bits 6-7 both set with the four low bits of the width:
// the LFO curve of a synced record too), two size bytes, then a name in UTF-8.
//
// A synced LFO curve spans up to 6144 clocks at up to 128 points a clock, hundreds of thousands of
// points, each run of it the work of a few hundred descriptions; computed for every synced record
// it would take nearly all of the target's time, so it is computed for one such input in sixty-four,
// and for every free-running one (at most 32 s x 128).

#include "pipecore/pipe.h"
#include "pipecore/records_equalizer.h"
#include "pipecore/records_lfo.h"
#include "pipes/equalizerpreview.h"
#include "pipes/ilivedeviceinfo.h"
#include "pipes/iparametercatalog.h"
#include "pipes/lfopreview.h"
#include "pipes/pipedescription.h"
#include "uicommon/displayflags.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kHeader = 15;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class Live : public ILiveDeviceInfo
{
public:
    std::vector<Microtuning> tunings;
    uint8_t microtuningCount() const override { return uint8_t(tunings.size()); }
    const Microtuning *microtuning(uint8_t index) const override
    {
        return index < tunings.size() ? &tunings[index] : nullptr;
    }
    int32_t liveValue(pipe_id_t, uint32_t) const override { return 0; }
};

class Catalog : public IParameterCatalog
{
public:
    QString name;
    bool productName(uint16_t, CatalogProduct *) const override { return false; }
    bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
    QString errorString() const override { return {}; }
    QString parameterName(const pipe_t &) const override { return name; }
};

void checkLfoCurve(const pipe_t &record, uint8_t flags, const uint8_t *data, int width, int height)
{
    const LFOPreviewSeeds seeds = {uint32_t(data[0]) << 24 | data[1], data[2], data[3], 1};
    const LFOPreviewCurve lfo = lfoPreviewCurve(record, flags & 0x20, seeds, width, height);
    check(std::isfinite(lfo.window) && lfo.window > 0.0f);
    // At most S x T + 1 points at 128 samples a second over 6144 clocks, give or take the drift
    // of the single-precision running sum of the step (a few in a thousand).
    check(!lfo.points.isEmpty() && lfo.points.size() <= (128 * 6144 + 1) * 21 / 20);
    // Depth 255 reaches 255 / 64 of the half height above and below the centre.
    for (const QPoint &point : lfo.points) {
        check(point.x() >= 0 && point.x() <= width);
        check(point.y() >= -3 * height && point.y() <= 2 * height);
    }
    (void)lfoPreviewWindowText(lfo);
}

void checkEqualizerCurve(const pipe_t &record, int width, int height)
{
    const QRect area(0, 0, width, height);
    const EqualizerPreviewCurve eq = equalizerPreviewCurve(record, area);
    check(eq.kind <= EQUALIZER_KIND_PITCH_BEND);
    check(area.contains(eq.rect) || eq.rect == area);
    for (const QPointF &point : eq.points) {
        check(std::isfinite(point.x()) && std::isfinite(point.y()));
        check(point.x() >= -0.01 && point.x() <= eq.rect.width() + 0.01);
        // The pitch bend's halves reach half a unit past the top (64 + 127 / 2).
        check(point.y() <= 0.01 && point.y() >= -eq.rect.height() * 128.0 / 127.0 - 0.01);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeader)
        return 0;
    pipe_t record;
    std::memcpy(record.bytes, data, sizeof record.bytes);
    const uint8_t flags = data[12];
    const bool shared = flags & 0x01;
    setTooltipsEnabled(!(flags & 0x02));
    setNoteNamingStyle((flags >> 2) & 0x03);
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data + kHeader), int(size - kHeader));

    Live live;
    for (int i = 0; i < 8; ++i)
        live.tunings.push_back(Microtuning{i % 2 ? name : QString(), {}});
    Catalog catalog;
    catalog.name = name;

    const QString text = describePipe(record, (flags & 0x10) ? &live : nullptr, nullptr, shared, &catalog);
    const uint8_t type = pipe_get_type(&record);
    if ((flags & 0x02) || type == PIPE_TYPE_EMPTY) {
        check(text.isEmpty());
    } else if (type == PIPE_TYPE_CC || type == PIPE_TYPE_CC_RPN || type == PIPE_TYPE_CC_NRPN) {
        check(text.startsWith(QLatin1String("<qt>")) && text.endsWith(QLatin1String("</qt>")));
        QString inner = text.mid(4, text.size() - 9);
        inner.remove(QLatin1String("<br>"));
        check(!inner.contains(QLatin1Char('<')));
        check(!text.contains(QLatin1Char('\n')));
    } else {
        check(!text.startsWith(QLatin1String("<qt>")));
    }

    // The previews of the same bytes, whatever the type byte says.
    const int width = 1 + data[13];
    const int height = 1 + data[14];
    if (!lfo_get_sync_to_bpm(&record) || ((flags & 0xC0) == 0xC0 && (data[13] & 0x0F) == 0x0F))
        checkLfoCurve(record, flags, data, width, height);
    checkEqualizerCurve(record, width, height);
    return 0;
}
