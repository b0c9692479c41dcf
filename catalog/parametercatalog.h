#pragma once

// The parameter catalog over the controller catalog file (ccnrpn.db, a read-only SQLite database of
// manufacturers, products, parameters and their CC/NRPN bindings) and the built-in standard RPN
// list. Products, parameter names and value labels are loaded into hash maps when the object is
// built; binding lists are queried on demand. The file is downloaded: it is opened read-only with
// SQLite's defensive settings, every value is bound, and it is never written.
//
// One object per opened file, used by one thread at a time (the connection has no mutex of its
// own); another thread opens its own object through factory(). The connection stays open, inside
// the read transaction begun at open, until the object is destroyed.

#include "pipes/iparametercatalog.h"

#include <QHash>
#include <QSet>
#include <QString>

struct sqlite3;

class ParameterCatalog final : public IParameterCatalog
{
public:
    // Opens and loads the file. Never throws: a catalog that cannot be opened is still usable,
    // answers "not found" to every lookup, knows the standard RPN names and says why in
    // errorString().
    explicit ParameterCatalog(const QString &path);
    ~ParameterCatalog() override;
    ParameterCatalog(const ParameterCatalog &) = delete;
    ParameterCatalog &operator=(const ParameterCatalog &) = delete;

    Factory factory() const override;
    bool productName(uint16_t productId, CatalogProduct *out) const override;
    bool findProduct(const CatalogProduct &product, uint16_t *productId) const override;
    QString errorString() const override;
    EnumDefinitionPtr enumDefinition(const pipe_t &pipe) const override;
    QString parameterName(const pipe_t &pipe) const override;
    // The compact binding list of all products (the picker's columns only).
    QJsonArray bindings(const QString &protocol, QString *error) const override;
    // Every column of the binding rows of one product, or of all products for 0.
    QJsonArray bindings(const QString &protocol, uint16_t productId, QString *error) const override;

    // The absolute path given at construction; empty for an empty path.
    QString path() const { return m_path; }
    bool isOpen() const { return m_db != nullptr; }

private:
    void open();
    bool loadProducts();
    void loadStandardRpnNames();
    void loadParameterNames();
    void loadEnumDefinitions();
    void closeDatabase();
    QJsonArray queryBindings(const QString &protocol, uint16_t productId, bool fullRows, QString *error) const;

    QString m_path;
    QString m_error;
    sqlite3 *m_db = nullptr;

    QHash<uint16_t, CatalogProduct> m_products;
    QHash<QString, QSet<uint16_t>> m_productsByName;  // productLookupKey -> ids
    QHash<QString, QSet<uint16_t>> m_productsByAlias; // productLookupKey -> ids
    QHash<uint32_t, QString> m_parameterNames;        // binding key -> name; empty = ambiguous
    QHash<uint32_t, EnumDefinitionPtr> m_enumDefinitions; // enum key -> labels; null = none or ambiguous
};
