/*
 * Builds the patch page by filling one fixed HTML template with ten values. Each text from the
 * record is escaped first, and fillPlaceholders then puts all ten into the template in a single
 * pass, so markup or a "%2" inside a value is never expanded again.
 */
#include "views/patchdescription.h"

#include "document/loomcraterecords.h"
#include "uicommon/uitexts.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamWriter>

namespace {

// Character data as an XML writer escapes it; quotes too, since some values land in attributes.
QString escaped(const QString &text)
{
    QString out;
    QXmlStreamWriter writer(&out);
    writer.writeCharacters(text);
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

// Reads the standard string as UTF-8 before escaping it.
QString escapedUtf8(const std::string &text)
{
    return escaped(QString::fromStdString(text));
}

// Each row is an indentation and a line of markup, and patchDescriptionHtml joins the rows with a
// newline after each. Placeholders %1 to %10 match the positions in its values list.
const char *const kTemplateLines[][2] = {
    {"", "<html>"},
    {"\t", "<head>"},
    {"\t\t", "<link rel=\"stylesheet\" type=\"text/css\" href=\"zti:///style\" />"},
    {"\t", "</head>"},
    {"\t", "<body>"},
    {"\t\t", "<p><a class=\"patch-url\" href=\"%1\">View on Loomcrate %10</a></p>"},
    {"\t\t", "<div class=\"patch-meta\">"},
    {"\t\t\t", "<span><span style=\"color: black;\">author:</span> %2,</span>"},
    {"\t\t\t", "<span><span style=\"color: black;\">tags:</span> %3,</span>"},
    {"\t\t\t", "<span title=\"%4\"><span style=\"color: black;\">modified:</span> %5,</span>"},
    {"\t\t\t", "<span><span style=\"color: black;\">downloads:</span> %6%7</span>"},
    {"\t\t\t", "%8"},
    {"\t\t", "</div>"},
    {"\t\t", "<div class=\"patch-description\">%9</div>"},
    {"\t", "</body>"},
    {"", "</html>"},
};

} // namespace

QString fillPlaceholders(const QString &pattern, const QStringList &values)
{
    QString out;
    out.reserve(pattern.size());
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A lone '%', a trailing '%' or a '%' before a non-digit is copied as it is.
        if (c != QLatin1Char('%') || i + 1 >= pattern.size() || !pattern.at(i + 1).isDigit()) {
            out += c;
            continue;
        }
        // The longest number of at most two digits that names a value.
        int digits = 1;
        // With ten values, "%10" takes the two-digit branch and gives values[9]. With nine values
        // the same text gives values[0] followed by a literal "0", since 10 names no value.
        int number = pattern.at(i + 1).digitValue();
        if (i + 2 < pattern.size() && pattern.at(i + 2).isDigit()) {
            const int two = number * 10 + pattern.at(i + 2).digitValue();
            if (two >= 1 && two <= values.size()) {
                number = two;
                digits = 2;
            }
        }
        // Number 0 (from "%0"), or a number beyond the values, copies only the '%'; its digits
        // then follow as ordinary characters on later turns.
        if (number < 1 || number > values.size()) {
            out += c;
            continue;
        }
        out += values.at(number - 1);
        // Skips the digits just consumed; the loop's own increment passes the last one.
        i += digits;
    }
    return out;
}

QString patchDescriptionHtml(const loomcrate::PatchExtended &patch)
{
    // The page starts with a newline, and every template row adds one more.
    QString pattern = QStringLiteral("\n");
    for (const auto &line : kTemplateLines)
        pattern += QLatin1String(line[0]) + QLatin1String(line[1]) + QLatin1Char('\n');

    QStringList terms;
    for (const loomcrate::TaxonomyInline &category : patch.categories)
        terms << QString::fromStdString(category.name);
    for (const loomcrate::TaxonomyInline &tag : patch.tags)
        terms << QString::fromStdString(tag.name);

    // A license id of 0 counts as no license, so both the comma after the downloads (%7) and the
    // license span (%8) are empty.
    const bool licensed = patch.license.id != 0;
    const QString license =
        licensed ? fillPlaceholders(QStringLiteral("<span><span style=\"color: black;\">license:</span> %1</span>"),
                                    {escaped(QString::fromStdString(patch.license.name).toLower())})
                 : QString();

    QString content;
    const QStringList lines =
        QString::fromStdString(patch.content).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            content += QStringLiteral("<p>") + escaped(trimmed) + QStringLiteral("</p>");
    }

    // One timestamp in seconds since the epoch gives both the full date in the title attribute
    // (%4) and the relative text shown (%5).
    const qint64 updated = patch.updated_at;
    // The values are in placeholder order. The download count and the arrow need no escaping, and
    // license and content are already escaped markup.
    const QStringList values = {
        escapedUtf8(patch.link),
        escaped(QString::fromStdString(patch.author.name).toLower()),
        escaped(terms.join(QLatin1Char(' ')).toLower()),
        escaped(QDateTime::fromSecsSinceEpoch(updated).toString()),
        escaped(relativeTimeText(uint32_t(updated))),
        QString::number(patch.download_count),
        licensed ? QStringLiteral(",") : QString(),
        license,
        content,
        QString(QChar(0x2197)),
    };
    return fillPlaceholders(pattern, values);
}
