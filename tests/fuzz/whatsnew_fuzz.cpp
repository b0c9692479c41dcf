// The What's New changelog: any JSON as a news document's entries through the changelog builder,
// and any bytes (and the builder's output) through the marker filter under each filter setting;
// version comparison on any two texts. The filter must end and never read past its text; its
// output never holds more markers than its input.

#include "telemetry/updatecheck.h"
#include "telemetry/whatsnewdialog.h"

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void filterAll(const QByteArray &html)
{
    for (int flags = 0; flags < 4; ++flags) {
        const QByteArray out = filterChangelogHtml(html, flags & 1, flags & 2);
        if (flags == 3 && out.count("<div>_") > html.count("<div>_"))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so that reading past it is caught.
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    filterAll(bytes);

    const int half = bytes.size() / 2;
    const QString a = QString::fromUtf8(bytes.left(half));
    const QString b = QString::fromUtf8(bytes.mid(half));
    if (versionLess(a, b) && versionLess(b, a))
        abort();
    if (versionLess(a, a))
        abort();

    rapidjson::Document document;
    const std::string text(bytes.constData(), size_t(bytes.size()));
    document.Parse(text.c_str(), text.size());
    if (!document.HasParseError()) {
        const ChangelogText changelog =
            buildChangelogMarkdown(document, !text.empty() && (text[0] & 1), QStringLiteral("1.17.0"), a.left(12));
        filterAll(changelog.markdown);
    }
    return 0;
}
