// The patch page over any texts of a patch record: the service's texts are outside input. Every
// markup character of a text is escaped, so the page holds exactly the template's tags, two per
// description line and the license's when one is named; and the page never grows beyond a bound
// of its inputs.

#include "views/patchdescription.h"

#include "document/loomcraterecords.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int tagCount(const QString &html)
{
    return int(html.count(QLatin1Char('<')));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "patchdescription_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    // Fields separated by zero bytes: link, author, category, tag, license, content.
    std::vector<std::string> fields(6);
    size_t field = 0;
    for (size_t i = 0; i < size && field < fields.size(); ++i) {
        if (data[i] == 0)
            ++field;
        else
            fields[field] += char(data[i]);
    }
    loomcrate::PatchExtended patch;
    patch.link = fields[0];
    patch.author.name = fields[1];
    patch.categories.push_back({1, "c", fields[2]});
    patch.tags.push_back({2, "t", fields[3]});
    patch.license = {size % 2 ? 3 : 0, "l", fields[4]};
    patch.content = fields[5];
    patch.updated_at = int64_t(size) * 1000;
    patch.download_count = int(size);

    const QString html = patchDescriptionHtml(patch);

    loomcrate::PatchExtended empty;
    const int baseTags = tagCount(patchDescriptionHtml(empty));
    int lines = 0;
    const QStringList parts = QString::fromStdString(patch.content)
                                  .split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        lines += part.trimmed().isEmpty() ? 0 : 1;
    const int expected = baseTags + 2 * lines + (patch.license.id != 0 ? 4 : 0);
    if (tagCount(html) != expected)
        abort();
    // Escaping at most sextuples a character ("&quot;").
    if (html.size() > 2048 + 6 * int(size) * 2)
        abort();
    return 0;
}
