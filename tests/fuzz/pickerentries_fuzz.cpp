// Binding lists as a catalog file may deliver them (its rows are outside data: any text, any
// number, members missing or of the wrong type), grouped into picker entries and filtered by the
// picker model. Checks that hold for any input: every visible row holds every search token, stays
// within its device, and the model tester finds nothing wrong.

#include "catalog/parameterpickermodel.h"
#include "catalog/pickerentries.h"
#include "catalog/pickerpreload.h"

#include "pipes/iparametercatalog.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Reads the fuzz input one byte at a time; past the end next() yields 0 instead of failing, so
// every generator below still finishes on short or empty input and empty() only tells when to stop
// filtering.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }

    // A short text: words the picker knows, or raw UTF-16 code units (lone surrogates too).
    QString text()
    {
        static const char *const words[] = {"CC", "NRPN", "RPN", "Cutoff", "poly", "É", "e\xCC\x81", " ", "\t",
                                            "#136", "|", "7_msb", "7_lsb", "14", "standard_rpn", "database"};
        QString out;
        // Zero to three parts, so a text may be empty.
        const int parts = next() % 4;
        for (int i = 0; i < parts; ++i) {
            const uint8_t choice = next();
            // Choices 0-199 pick one of the sixteen words (choice % 16); 200-255 spend two more
            // bytes on a single raw UTF-16 code unit.
            if (choice < 200) {
                out += QString::fromUtf8(words[choice % 16]);
            } else {
                out += QChar(ushort(next() << 8 | next()));
            }
        }
        return out;
    }

    QJsonValue number()
    {
        // Eight shapes for a member the catalog expects to be a number: null, a text, a
        // half-integer, zero or a negative, infinity, a huge value, a 16-bit value, or an ordinary
        // 0-127.
        switch (next() % 8) {
        case 0: return QJsonValue(QJsonValue::Null);
        case 1: return text();
        case 2: return double(next()) + 0.5;
        case 3: return -double(next());
        case 4: return std::numeric_limits<double>::infinity();
        case 5: return 1e300;
        case 6: return double(next() << 8 | next());
        default: return double(next() % 128);
        }
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The first byte is a bit mask of which optional members appear; the five numeric members are
// always inserted, but through number(), so they may hold any of its shapes.
QJsonObject binding(Input &in)
{
    static const char *const types[] = {"CC", "NRPN", "RPN", "SYSEX"};
    QJsonObject out;
    const uint8_t present = in.next();
    if (present & 1)
        out.insert(QStringLiteral("type"), QString::fromLatin1(types[in.next() % 4]));
    if (present & 2)
        out.insert(QStringLiteral("origin"), in.next() % 2 ? QStringLiteral("standard_rpn") : QStringLiteral("database"));
    if (present & 4)
        out.insert(QStringLiteral("standard_key"), in.text());
    out.insert(QStringLiteral("product_id"), in.number());
    out.insert(QStringLiteral("parameter_id"), in.number());
    out.insert(QStringLiteral("msb"), in.number());
    out.insert(QStringLiteral("lsb"), in.number());
    out.insert(QStringLiteral("zentrel_resolution"), in.number());
    if (present & 8)
        out.insert(QStringLiteral("parameter_name"), in.text());
    if (present & 16)
        out.insert(QStringLiteral("manufacturer_name"), in.text());
    // A product name built as a number, so the member may have the wrong type.
    if (present & 32)
        out.insert(QStringLiteral("product_name"), in.number());
    if (present & 64)
        out.insert(QStringLiteral("search_text"), in.text());
    if (present & 128)
        out.insert(QStringLiteral("product_aliases"), in.text());
    return out;
}

// Answers each protocol with the bindings the input made for it; no factory, so the entries are
// built at once on this thread.
class InputCatalog final : public IParameterCatalog
{
public:
    // Index 0 answers "CC", 1 answers "NRPN", and 2 answers every other protocol.
    QJsonArray lists[3];
    bool productName(uint16_t, CatalogProduct *) const override { return false; }
    bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
    QString errorString() const override { return {}; }
    QJsonArray bindings(const QString &protocol, uint16_t, QString *error) const override
    {
        if (error)
            error->clear();
        if (protocol == QLatin1String("CC"))
            return lists[0];
        if (protocol == QLatin1String("NRPN"))
            return lists[1];
        return lists[2];
    }
    using IParameterCatalog::bindings;
};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "pickerentries: %s\n", what);
        abort();
    }
}

// Installed as the process's message handler, so messages of every other category are dropped,
// while a complaint from the model tester (run in Warning mode below) aborts with its text.
void failOnModelComplaint(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (qstrcmp(context.category, "qt.modeltest") == 0) {
        std::fprintf(stderr, "pickerentries: %s\n", qPrintable(text));
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_pickerentries";
    static char *argv[] = {name, nullptr};
    // The handler is installed before the application is created, and both happen once per process
    // because the lambda initializes a static.
    static QCoreApplication *app = [] {
        qInstallMessageHandler(failOnModelComplaint);
        return new QCoreApplication(argc, argv);
    }();
    (void)app;

    Input in(data, size);
    InputCatalog catalog;
    // Up to 47 bindings; each one's next byte picks its protocol list, so a list may stay empty.
    const int count = in.next() % 48;
    for (int i = 0; i < count; ++i)
        catalog.lists[in.next() % 3].append(binding(in));

    // The same catalog is read twice, once for each ccOnly setting, each time by a fresh model and
    // tester.
    for (const bool ccOnly : {false, true}) {
        ParameterPickerModel model(&catalog, ccOnly);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        check(!model.isLoading(), "a catalog without factory is prepared at once");
        // At most three filter passes per model; once the input is used up, no more filters are
        // tried.
        for (int pass = 0; pass < 3 && !in.empty(); ++pass) {
            const QString text = in.text();
            // Device ids -1 to 2: for -1 and 0 the device check below holds for every row, while 1
            // and 2 require each visible entry's productId to match.
            const int deviceId = int(in.next() % 4) - 1;
            model.setFilter(text, deviceId);
            const QStringList tokens = pickerSearchTokens(text);
            // For every visible row, check that it has an entry, that the entry's search text
            // holds each token of the filter and that it has bindings; the tool tip and address
            // label are only produced, to exercise them on these entries.
            for (int row = 0; row < model.rowCount(); ++row) {
                const PickerEntry *entry = model.entry(row);
                check(entry != nullptr, "a visible row has an entry");
                for (const QString &token : tokens)
                    check(entry->searchText.contains(token), "every token occurs");
                check(deviceId <= 0 || entry->productId == deviceId, "one device");
                check(!entry->bindings.isEmpty(), "an entry has bindings");
                (void)model.data(model.index(row, 0), Qt::ToolTipRole);
                (void)entryAddressLabel(*entry);
            }
        }
    }
    return 0;
}
