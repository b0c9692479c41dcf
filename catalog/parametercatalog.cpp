/*
 * Reads the catalog file and the built-in RPN list into lookup tables. It also answers binding
 * queries against the file. The constructor loads the standard RPN names first, then opens the
 * file. Opening begins one read transaction and validates the schema and the products, and any
 * failure there closes the connection and sets the error text. Parameter names and enum labels are
 * then loaded on a best-effort basis. Lookups read only the in-memory hashes. queryBindings runs
 * SQL against the still-open transaction, or uses the built-in list for RPN.
 */
#include "catalog/parametercatalog.h"

#include "catalog/catalogkeys.h"
#include "catalog/sqlitehelpers.h"
#include "catalog/standardrpnlist.h"

#include "pipecore/records_cc.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>
#include <utility>
#include <sqlite3.h>

namespace {

constexpr uint16_t kMaxProductId = 2047; // the width of a pipe record's catalog product field
constexpr int kMaxEnumValue = 16383;     // the 14-bit value range

const QString kUnavailable = QStringLiteral("Parameter catalog is unavailable.");
const QString kNoTransaction = QStringLiteral("Cannot open parameter catalog read transaction.");
const QString kInvalid = QStringLiteral("Parameter catalog has an invalid schema, ID range, or data.");
const QString kUnknownProtocol = QStringLiteral("Unknown parameter protocol.");
const QString kCannotQuery = QStringLiteral("Cannot query parameter catalog bindings.");
const QString kCannotFinish = QStringLiteral("Cannot finish parameter catalog query.");
const QString kNoStandardRpn = QStringLiteral("Standard RPN definitions are unavailable.");

// Proves that every column the editor reads exists; it only has to prepare.
const char *const kColumnProbe =
    "SELECT p.id,p.parameter_id,p.product_id,p.manufacturer_name,p.product_name,p.section,p.parameter_name,"
    "p.parameter_description,p.parameter_notes,p.orientation,p.type,p.msb,p.lsb,p.resolution,p.min_value,"
    "p.max_value,p.default_value,p.channel,p.update_on,p.always_emit_select,p.always_emit_both_values,"
    "p.always_emit_end,p.usage_raw,p.usage_status,p.source_path,p.source_line,s.text "
    "FROM parameter_picker p LEFT JOIN search_index s ON s.binding_id=p.id LIMIT 0";

// Feeds loadParameterNames. The product range matches kMaxProductId, so rows no pipe record can
// name never reach the key builder.
const char *const kBindingKeysQuery =
    "SELECT p.product_id,b.type,b.msb,b.lsb,b.resolution,p.parameter_name FROM bindings b "
    "JOIN parameters p ON p.id=b.parameter_id WHERE p.product_id BETWEEN 1 AND 2047";

// Feeds loadEnumDefinitions. b.enum_id may be NULL, which becomes a binding without labels.
const char *const kBindingEnumsQuery =
    "SELECT p.product_id,b.type,b.msb,b.lsb,b.resolution,b.enum_id FROM bindings b "
    "JOIN parameters p ON p.id=b.parameter_id WHERE p.product_id BETWEEN 1 AND 2047";

// The ORDER BY is required: loadEnumDefinitions checks each value only against the previous one of
// the same enum. Values of enums whose parse_status is not 'valid' never arrive.
const char *const kEnumValuesQuery =
    "SELECT v.enum_id,v.value_min,v.value_max,v.kind,v.label FROM enum_values v JOIN enums e ON e.id=v.enum_id "
    "WHERE e.parse_status='valid' ORDER BY v.enum_id,v.value_min";

// The picker's columns; the installer reads every column ("p.*").
const char *const kCompactColumns =
    "p.id,p.parameter_id,p.product_id,p.manufacturer_name,p.product_name,p.section,p.parameter_name,p.type,"
    "p.msb,p.lsb,p.resolution,p.min_value,p.max_value,p.default_value,p.channel,p.update_on,"
    "p.always_emit_select,p.always_emit_both_values,p.always_emit_end";
// ?1 is the protocol text and ?2 the product id, where 0 means every product. The aliases of a
// product are joined with newline characters into one column.
const char *const kBindingsTail =
    ",s.text AS search_text,(SELECT group_concat(alias,char(10)) FROM product_aliases "
    "WHERE product_id=p.product_id) AS product_aliases FROM parameter_picker p "
    "LEFT JOIN search_index s ON s.binding_id=p.id WHERE p.type=?1 AND p.product_id BETWEEN 1 AND 2047 "
    "AND (?2=0 OR p.product_id=?2) ORDER BY p.manufacturer_name,p.product_name,p.section,p.parameter_name,p.id";

// Runs a statement to its end, handing each row to `accept`. False when it does not prepare, a
// row is refused, or stepping ends in anything but SQLITE_DONE.
template <typename RowHandler>
bool runQuery(sqlite3 *db, const char *sql, RowHandler accept)
{
    // The statement is finalized when it leaves scope, on every return path.
    SqliteStatement statement(db, sql);
    if (!statement.isPrepared())
        return false;
    for (;;) {
        const int rc = statement.step();
        if (rc == SQLITE_DONE)
            return true;
        // Any other step result (busy, error, misuse) ends the query as a failure, as does a
        // refusal from the row handler.
        if (rc != SQLITE_ROW || !accept(statement.get()))
            return false;
    }
}

// The address of one binding row as key material. False when a byte that the key keeps lies
// outside 0..127: such a row addresses no pipe, and masking it would name some other address.
struct RowAddress
{
    uint16_t productId;
    uint8_t type;
    uint8_t msb;
    uint8_t lsb;
    uint8_t resolution;
};

// Reads columns 0-4 of a binding row. Half-resolution CC rows ignore the unused byte and store it
// as 0. For example, a CC 7-bit MSB row with msb 7 and lsb 200 is accepted as msb 7, lsb 0. A CC
// 14-bit row with lsb 200 is rejected.
bool readRowAddress(sqlite3_stmt *row, RowAddress *out)
{
    const sqlite3_int64 productId = sqlite3_column_int64(row, 0);
    const sqlite3_int64 msb = sqlite3_column_int64(row, 2);
    const sqlite3_int64 lsb = sqlite3_column_int64(row, 3);
    out->type = catalogProtocolType(sqliteColumnText(row, 1));
    out->resolution = catalogResolutionCode(sqliteColumnText(row, 4));
    const bool ccMsbOnly = out->type == PIPE_TYPE_CC && out->resolution == CC_RES_7BIT_MSB;
    const bool ccLsbOnly = out->type == PIPE_TYPE_CC && out->resolution == CC_RES_7BIT_LSB;
    // Product 0 is the standard RPN slot used by loadStandardRpnNames, so catalog rows must not
    // claim it.
    if (productId < 1 || productId > kMaxProductId)
        return false;
    if (!ccLsbOnly && (msb < 0 || msb > 127))
        return false;
    if (!ccMsbOnly && (lsb < 0 || lsb > 127))
        return false;
    out->productId = uint16_t(productId);
    out->msb = ccLsbOnly ? 0 : uint8_t(msb);
    out->lsb = ccMsbOnly ? 0 : uint8_t(lsb);
    return true;
}

// A JSON number read as an integer the way the binding format reads one: a whole number in the
// range of int, anything else 0.
qint64 wholeNumberOrZero(const QJsonValue &value)
{
    // Examples: 12.0 gives 12, 3.5 gives 0, 1e10 gives 0, and the string "7" gives 0.
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return 0;
    return qint64(number);
}

// Integers become doubles because QJsonValue stores numbers as double. Text and every other type
// go through sqliteColumnText.
QJsonValue columnValue(sqlite3_stmt *row, int column)
{
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(row, column);
    case SQLITE_NULL:
        return QJsonValue(QJsonValue::Null);
    default:
        return sqliteColumnText(row, column);
    }
}

// The members the editor derives from a database row: the resolution code and the range in the
// pipe's 14-bit units (a 7-bit MSB value is the upper half of a 14-bit one).
void addDerivedMembers(QJsonObject *binding)
{
    // Example: a 7-bit MSB binding with max_value 127 gets zentrel_max 127*128 = 16256. Any other
    // resolution keeps 127. A null or absent source stays null. A non-whole value becomes 0 rather
    // than null.
    const uint8_t resolution = catalogResolutionCode(binding->value(QLatin1String("resolution")).toString());
    binding->insert(QStringLiteral("zentrel_resolution"), resolution);
    const qint64 scale = resolution == CC_RES_7BIT_MSB ? 128 : 1;
    static const std::pair<const char *, const char *> scaled[] = {
        {"min_value", "zentrel_min"}, {"max_value", "zentrel_max"}, {"default_value", "zentrel_default"}};
    for (const auto &[source, target] : scaled) {
        const QJsonValue value = binding->value(QLatin1String(source));
        if (value.isNull() || value.isUndefined())
            binding->insert(QLatin1String(target), QJsonValue(QJsonValue::Null));
        else
            binding->insert(QLatin1String(target), double(wholeNumberOrZero(value) * scale));
    }
    // Marks rows built here, as distinct from other sources of bindings.
    binding->insert(QStringLiteral("origin"), QStringLiteral("database"));
}

} // namespace

// The path is made absolute so that copies made by factory() open the same file wherever they run.
ParameterCatalog::ParameterCatalog(const QString &path)
    : m_path(path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath())
{
    // RPN names are known whatever becomes of the file.
    loadStandardRpnNames();
    open();
}

ParameterCatalog::~ParameterCatalog()
{
    // Also ends the read transaction begun in open().
    closeDatabase();
}

// sqlite3_close accepts a null handle, so this is safe to call after a failed open. Clearing m_db
// makes isOpen() false and sends queryBindings down its no-file path.
void ParameterCatalog::closeDatabase()
{
    // Closing ends the read transaction; nothing was written.
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Standard RPN entries are keyed with product 0 and resolution 0. Bytes are masked to 7 bits. If
// the list cannot be read, no standard names are added and the catalog still opens.
void ParameterCatalog::loadStandardRpnNames()
{
    QJsonArray list;
    if (!readStandardRpnBindings(&list))
        return;
    QHash<uint32_t, QString> names;
    for (const QJsonValue &element : list) {
        const QJsonObject binding = element.toObject();
        const auto byte = [&](const char *member) {
            return uint8_t(wholeNumberOrZero(binding.value(QLatin1String(member))) & 0x7F);
        };
        const uint32_t key = catalogBindingKey(0, PIPE_TYPE_CC_RPN, byte("msb"), byte("lsb"), 0);
        const QString name = binding.value(QLatin1String("parameter_name")).toString();
        const auto found = names.find(key);
        // A second entry at the same address empties the name even when both names are equal.
        // parameterName then returns an empty string for it.
        if (found == names.end())
            names.insert(key, name);
        else
            found->clear(); // one address, two names: no name
    }
    // Merged only after the whole list is read, so an ambiguity is settled within the list before
    // it meets catalog names.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        m_parameterNames.insert(it.key(), it.value());
}

// Every failure path leaves m_db null and m_error set. The RPN names loaded earlier remain.
void ParameterCatalog::open()
{
    if (m_path.isEmpty()) {
        m_error = kUnavailable;
        return;
    }
    m_db = openReadOnlyDatabase(m_path);
    if (!m_db) {
        m_error = kUnavailable;
        return;
    }
    // One read transaction for the object's life: every later query sees the file as loaded here.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_error = kNoTransaction;
        closeDatabase();
        return;
    }
    // Clears partially filled product maps, so a rejected file answers "not found" rather than
    // with half its products.
    if (!loadProducts()) {
        m_products.clear();
        m_productsByName.clear();
        m_productsByAlias.clear();
        m_error = kInvalid;
        closeDatabase();
        return;
    }
    // These two steps never fail the open. On error they leave their maps without the file's
    // entries.
    loadParameterNames();
    loadEnumDefinitions();
}

// Checks run in order and stop at the first failure: schema version, user_version, columns,
// foreign keys, integrity, then products and aliases.
bool ParameterCatalog::loadProducts()
{
    int schemaVersion = 0;
    // A missing schema_version row or a non-integer value leaves 0, which the check below rejects.
    if (!runQuery(m_db, "SELECT key,value FROM metadata WHERE key='schema_version'", [&](sqlite3_stmt *row) {
            bool ok = false;
            const int version = sqliteColumnText(row, 1).toInt(&ok, 10);
            schemaVersion = ok ? version : 0;
            return true;
        }))
        return false;

    sqlite3_int64 userVersion = 0;
    if (!runQuery(m_db, "PRAGMA user_version", [&](sqlite3_stmt *row) {
            userVersion = sqlite3_column_int64(row, 0);
            return true;
        }))
        return false;
    if (schemaVersion != 1 || userVersion != 1)
        return false;

    if (!SqliteStatement(m_db, kColumnProbe).isPrepared())
        return false;

    // foreign_key_check yields one row per violation. The handler refuses every row, so a single
    // violation fails the load.
    if (!runQuery(m_db, "PRAGMA foreign_key_check", [](sqlite3_stmt *) { return false; }))
        return false;

    bool checked = false;
    // A healthy file yields exactly one row, "ok". Any problem row, a second row, or no row at all
    // (checked still false) fails.
    if (!runQuery(m_db, "PRAGMA quick_check", [&](sqlite3_stmt *row) {
            if (checked || sqliteColumnText(row, 0) != QLatin1String("ok"))
                return false;
            checked = true;
            return true;
        }) ||
        !checked)
        return false;

    // Ids above kMaxProductId are skipped. An id below 1, an empty manufacturer or name, or a
    // repeated id rejects the whole file. Two ids may share a manufacturer and name; findProduct
    // then refuses that name.
    if (!runQuery(m_db, "SELECT p.id,m.name,p.name FROM products p JOIN manufacturers m ON m.id=p.manufacturer_id",
                  [&](sqlite3_stmt *row) {
                      const sqlite3_int64 id = sqlite3_column_int64(row, 0);
                      if (id > kMaxProductId)
                          return true; // beyond what a pipe record can name
                      CatalogProduct product{sqliteColumnText(row, 1), sqliteColumnText(row, 2)};
                      if (id < 1 || product.manufacturer.isEmpty() || product.name.isEmpty() ||
                          m_products.contains(uint16_t(id)))
                          return false;
                      m_productsByName[productLookupKey(product.manufacturer, product.name)].insert(uint16_t(id));
                      m_products.insert(uint16_t(id), std::move(product));
                      return true;
                  }))
        return false;

    // An alias for an id below 1, or for a product not loaded, rejects the file. Aliases of
    // skipped ids above kMaxProductId are ignored. "Maker/Name" is stored under (Maker, Name).
    // "Name" is stored under the product's own manufacturer. An alias like "Maker/" leaves an
    // empty name and rejects the file.
    if (!runQuery(m_db, "SELECT product_id,alias FROM product_aliases", [&](sqlite3_stmt *row) {
            const sqlite3_int64 id = sqlite3_column_int64(row, 0);
            if (id < 1)
                return false;
            if (id > kMaxProductId)
                return true;
            const auto product = m_products.constFind(uint16_t(id));
            if (product == m_products.cend())
                return false;
            // "Maker/Name" names another manufacturer; a plain alias (or one starting with "/")
            // is another name of the product's own manufacturer.
            const QString alias = sqliteColumnText(row, 1);
            const int slash = alias.indexOf(QLatin1Char('/'));
            QString manufacturer = product->manufacturer;
            QString name = alias;
            if (slash > 0) {
                manufacturer = alias.left(slash);
                name = alias.mid(slash + 1);
            }
            if (name.isEmpty())
                return false;
            m_productsByAlias[productLookupKey(manufacturer, name)].insert(uint16_t(id));
            return true;
        }))
        return false;

    // A file with no addressable products counts as invalid.
    return !m_products.isEmpty();
}

// Rows with unusable addresses are skipped. A repeated address keeps an empty name, so a later
// lookup cannot pick one of two names by chance.
void ParameterCatalog::loadParameterNames()
{
    QHash<uint32_t, QString> names;
    const bool complete = runQuery(m_db, kBindingKeysQuery, [&](sqlite3_stmt *row) {
        RowAddress address;
        if (!readRowAddress(row, &address))
            return true;
        const uint32_t key =
            catalogBindingKey(address.productId, address.type, address.msb, address.lsb, address.resolution);
        const auto found = names.find(key);
        if (found == names.end())
            names.insert(key, sqliteColumnText(row, 5));
        else
            found->clear(); // an ambiguous address has no name
        return true;
    });
    // Names that cannot all be read are dropped without an error: the catalog still opens.
    if (!complete)
        return;
    // Catalog keys carry product ids 1..2047. RPN names inserted before this loop keep their own
    // entries unless the same key recurs, in which case insert overwrites them.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        m_parameterNames.insert(it.key(), it.value());
}

// This runs in two passes. The first pass builds each enum's value list. The second maps each
// binding address to its enum. The definitions are shared pointers, so bindings that use one enum
// share one object.
void ParameterCatalog::loadEnumDefinitions()
{
    struct EnumBuild
    {
        std::shared_ptr<EnumDefinition> definition = std::make_shared<EnumDefinition>();
        bool invalid = false;
    };
    QHash<sqlite3_int64, EnumBuild> enums;
    // Once an enum is marked invalid, its later values are not stored. Example: [0,10] then
    // [10,20] touches and invalidates the enum, while [0,10] then [11,20] is kept.
    const bool valuesComplete = runQuery(m_db, kEnumValuesQuery, [&](sqlite3_stmt *row) {
        EnumBuild &build = enums[sqlite3_column_int64(row, 0)];
        const sqlite3_int64 min = sqlite3_column_int64(row, 1);
        const sqlite3_int64 max = sqlite3_column_int64(row, 2);
        const QString kindText = sqliteColumnText(row, 3);
        QString label = sqliteColumnText(row, 4);
        EnumValueKind kind = EnumValueKind::Continuous;
        // Any kind text other than continuous, point or discrete invalidates the enum. A point
        // value must have min equal to max.
        bool knownKind = kindText == QLatin1String("continuous");
        if (kindText == QLatin1String("point")) {
            kind = EnumValueKind::Point;
            knownKind = true;
        } else if (kindText == QLatin1String("discrete")) {
            kind = EnumValueKind::Discrete;
            knownKind = true;
        }
        std::vector<EnumValue> &values = build.definition->values;
        // Values are ascending by min and must neither touch nor overlap.
        if (min < 0 || max > kMaxEnumValue || min > max || label.isEmpty() || !knownKind ||
            (kind == EnumValueKind::Point && min != max) || (!values.empty() && min <= values.back().max))
            build.invalid = true;
        if (!build.invalid)
            values.push_back({int(min), int(max), kind, std::move(label)});
        return true;
    });
    // If the values query fails, m_enumDefinitions stays empty and no binding has labels.
    if (!valuesComplete)
        return;

    QHash<uint32_t, EnumDefinitionPtr> definitions;
    // A binding whose enum is null, unknown, invalid or empty still stores a null entry. That
    // entry occupies the key, so a later binding at the same address is recognised as a duplicate.
    const bool bindingsComplete = runQuery(m_db, kBindingEnumsQuery, [&](sqlite3_stmt *row) {
        RowAddress address;
        if (!readRowAddress(row, &address))
            return true;
        const uint32_t key =
            catalogEnumKey(address.productId, address.type, address.msb, address.lsb, address.resolution);
        const auto found = definitions.find(key);
        if (found != definitions.end()) {
            // Once reset, the entry stays null: every further duplicate takes this branch again.
            found->reset(); // ambiguous: no labels
            return true;
        }
        EnumDefinitionPtr definition;
        if (sqlite3_column_type(row, 5) != SQLITE_NULL) {
            const auto build = enums.constFind(sqlite3_column_int64(row, 5));
            if (build != enums.cend() && !build->invalid && !build->definition->values.empty())
                definition = build->definition;
        }
        definitions.insert(key, std::move(definition));
        return true;
    });
    // Assigned only when the whole pass succeeded, so a failed query mid-way leaves no labels
    // rather than a partial set.
    if (bindingsComplete)
        m_enumDefinitions = std::move(definitions);
}

// Captures the path, not this. The closure stays valid after the object is destroyed, and each
// call opens its own connection.
IParameterCatalog::Factory ParameterCatalog::factory() const
{
    const QString path = m_path;
    return [path]() -> std::shared_ptr<const IParameterCatalog> { return std::make_shared<ParameterCatalog>(path); };
}

bool ParameterCatalog::productName(uint16_t productId, CatalogProduct *out) const
{
    const auto found = m_products.constFind(productId);
    if (found == m_products.cend())
        return false;
    if (out)
        *out = *found;
    return true;
}

// The name map is consulted before the alias map. If a name key exists with two ids, the lookup
// fails without trying aliases. A null productId still reports whether the product is found.
bool ParameterCatalog::findProduct(const CatalogProduct &product, uint16_t *productId) const
{
    const QString key = productLookupKey(product.manufacturer, product.name);
    auto found = m_productsByName.constFind(key);
    if (found == m_productsByName.cend()) {
        found = m_productsByAlias.constFind(key);
        if (found == m_productsByAlias.cend())
            return false;
    }
    // More than one id means the name is ambiguous, so no id is given.
    if (found->size() != 1)
        return false;
    if (productId)
        *productId = *found->cbegin();
    return true;
}

QString ParameterCatalog::errorString() const
{
    return m_error;
}

// Only CC, RPN and NRPN pipes have names; every other type returns empty.
QString ParameterCatalog::parameterName(const pipe_t &pipe) const
{
    const uint8_t type = pipe_get_type(&pipe);
    if (type != PIPE_TYPE_CC && type != PIPE_TYPE_CC_RPN && type != PIPE_TYPE_CC_NRPN)
        return {};
    const uint32_t key = pipeBindingKey(pipe);
    const auto found = m_parameterNames.constFind(key);
    // A stored empty name (an ambiguous product address) is returned as is. For RPN it also skips
    // the standard-name fallback below.
    if (found != m_parameterNames.cend())
        return *found;
    // A product without its own name for a registered parameter uses the standard one.
    if (type == PIPE_TYPE_CC_RPN)
        return m_parameterNames.value(key & kKeyWithoutProduct);
    return {};
}

EnumDefinitionPtr ParameterCatalog::enumDefinition(const pipe_t &pipe) const
{
    // Labels are offered only where the address has an unambiguous name.
    if (parameterName(pipe).isEmpty())
        return {};
    return m_enumDefinitions.value(pipeEnumKey(pipe));
}

QJsonArray ParameterCatalog::bindings(const QString &protocol, QString *error) const
{
    return queryBindings(protocol, 0, false, error);
}

QJsonArray ParameterCatalog::bindings(const QString &protocol, uint16_t productId, QString *error) const
{
    return queryBindings(protocol, productId, true, error);
}

// The error text is cleared first. When the file is closed, it is set to the open error, yet an
// RPN request still returns the built-in list. Callers may therefore see a non-empty list with a
// non-empty error.
QJsonArray ParameterCatalog::queryBindings(const QString &protocol, uint16_t productId, bool fullRows,
                                           QString *error) const
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QJsonArray();
    };
    if (error)
        error->clear();
    const bool rpn = protocol == QLatin1String("RPN");
    if (!rpn && protocol != QLatin1String("CC") && protocol != QLatin1String("NRPN"))
        return fail(kUnknownProtocol);

    if (!m_db && error)
        *error = m_error;
    if (rpn) {
        // Registered parameters come from the built-in list, for every product and with or
        // without a catalog file.
        QJsonArray list;
        if (!readStandardRpnBindings(&list))
            return fail(kNoStandardRpn);
        return list;
    }
    // For CC and NRPN without a file, the result is an empty list; the open error is already in
    // *error.
    if (!m_db)
        return {};

    // The SQL is assembled only from constant strings. The protocol and product id reach SQLite as
    // bound parameters.
    const QByteArray sql = QByteArrayLiteral("SELECT ") + (fullRows ? "p.*" : kCompactColumns) + kBindingsTail;
    SqliteStatement statement(m_db, sql.constData());
    if (!statement.isPrepared())
        return fail(kCannotQuery);
    const QByteArray protocolText = protocol.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, so protocolText need not outlive the bind.
    if (sqlite3_bind_text(statement.get(), 1, protocolText.constData(), protocolText.size(), SQLITE_TRANSIENT) !=
            SQLITE_OK ||
        sqlite3_bind_int64(statement.get(), 2, productId) != SQLITE_OK)
        return fail(kCannotQuery);

    QJsonArray rows;
    // Each result column name becomes a JSON member, including the search_text and product_aliases
    // aliases from kBindingsTail.
    const int columns = sqlite3_column_count(statement.get());
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        QJsonObject binding;
        for (int column = 0; column < columns; ++column) {
            const char *name = sqlite3_column_name(statement.get(), column);
            binding.insert(QString::fromUtf8(name ? name : ""), columnValue(statement.get(), column));
        }
        addDerivedMembers(&binding);
        rows.append(binding);
    }
    // A step error after some rows discards all collected rows and returns only the error.
    if (rc != SQLITE_DONE)
        return fail(kCannotFinish);
    return rows;
}
