// The Scala reader over any bytes: users import files of any origin. A read either fails and leaves
// the record empty, or succeeds with a description of at most one cut line; a count line never
// sizes an allocation (the fuzzer's malloc limit catches one). A record read back from the text
// the writer gives for it keeps its number of values when they are finite.

#include "views/scalafile.h"

#include <QByteArray>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QTextStream stream(&bytes, QIODevice::ReadOnly);
    stream.setCodec("UTF-8");

    Microtuning tuning{QStringLiteral("old"), {1.0f}};
    if (!readScala(tuning, stream)) {
        if (!tuning.isEmpty())
            abort();
        return 0;
    }
    if (tuning.description.size() > kScalaMaxLineLength || tuning.description.contains(QLatin1Char('\n')))
        abort();
    // The writer's text: the description line, the count, one cents value per line. Non-finite
    // values (a ratio of 0, "inf" in cents) are written as "-inf" or "nan", which read as no pitch.
    if (!microtuningValuesFinite(tuning.values))
        return 0;
    QString text = microtuningToScala(tuning);
    QTextStream again(&text, QIODevice::ReadOnly);
    Microtuning back;
    const bool descriptionRoundTrips = !tuning.description.contains(QLatin1Char('\r'))
                                       && !tuning.description.startsWith(QLatin1Char('!'));
    if (readScala(back, again)) {
        if (back.values.size() != tuning.values.size())
            abort();
    } else if (descriptionRoundTrips) {
        abort();
    }
    return 0;
}
