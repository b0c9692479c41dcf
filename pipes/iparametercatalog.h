#pragma once

// The catalog of synthesizer controller parameters as the rest of the editor sees it: product
// names, the name and value labels of the parameter a CC, RPN or NRPN pipe addresses, and the
// binding lists of the parameter picker. The catalog library implements it over its read-only
// database; the process keeps one current catalog (parameterCatalog below). GUI thread only: an
// object is used by one thread at a time, and a worker opens its own through factory().

#include "pipecore/pipe.h"

#include <QJsonArray>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct CatalogProduct
{
    QString manufacturer;
    QString name;

    bool operator==(const CatalogProduct &other) const = default;
};

enum class EnumValueKind : int {
    Point = 0,      // one value (min equals max)
    Discrete = 1,   // a band of values that mean the same
    Continuous = 2, // a band whose values may be stepped through one by one
};

// One value label of a controller parameter, for the values min to max (inclusive).
struct EnumValue
{
    int min = 0;
    int max = 0;
    EnumValueKind kind = EnumValueKind::Point;
    QString label;

    bool operator==(const EnumValue &other) const = default;
};

// The value labels of one controller parameter, ascending by min; ranges neither touch nor overlap.
struct EnumDefinition
{
    std::vector<EnumValue> values;

    // The first entry whose range holds the value; null when none does.
    const EnumValue *entryFor(int value) const;

    bool operator==(const EnumDefinition &other) const = default;
};

// Null means no value labels. Carried in a QVariant by the value editors.
using EnumDefinitionPtr = std::shared_ptr<const EnumDefinition>;

class IParameterCatalog
{
public:
    // Opens a new, independent catalog on the same file (for a worker thread).
    using Factory = std::function<std::shared_ptr<const IParameterCatalog>()>;

    virtual ~IParameterCatalog();

    // An empty callable when the catalog cannot be opened again.
    virtual Factory factory() const;
    // Product ids run from 1 to 2047; 0 is no product. False (out untouched) for an unknown id.
    virtual bool productName(uint16_t productId, CatalogProduct *out) const = 0;
    // The id of the one product with that manufacturer and name (compared after Unicode NFC and
    // case folding); false when none or several match.
    virtual bool findProduct(const CatalogProduct &product, uint16_t *productId) const = 0;
    // Empty when the catalog opened without error.
    virtual QString errorString() const = 0;
    // The value labels of the parameter a CC, RPN or NRPN record addresses; null for any other.
    virtual EnumDefinitionPtr enumDefinition(const pipe_t &pipe) const;
    // The name of the parameter a CC, RPN or NRPN record addresses; empty when unknown.
    virtual QString parameterName(const pipe_t &pipe) const;
    // The picker's binding list of all products for a protocol ("CC", "NRPN" or "RPN"). This base
    // answers bindings(protocol, 0, error). Implementers that override one overload bring the
    // other into scope with `using IParameterCatalog::bindings;`.
    virtual QJsonArray bindings(const QString &protocol, QString *error) const;
    // The full binding rows of one product (all products for 0). This base clears *error and
    // answers an empty array.
    virtual QJsonArray bindings(const QString &protocol, uint16_t productId, QString *error) const;

    // A slot in which the picker's background preload keeps its state for this catalog; empty at
    // construction and released with the catalog. Only the catalog library knows its type.
    std::shared_ptr<void> &preloadState() const { return m_preloadState; }

private:
    mutable std::shared_ptr<void> m_preloadState;
};

// The process-wide current catalog: the one set last, else the one the installed builder makes on
// first use (made current), else a process-wide empty catalog that knows nothing and says
// "Parameter catalog is unavailable.". Never null. The pointer stays valid until the current
// catalog is replaced; callers do not keep it.
IParameterCatalog *parameterCatalog();
// Makes `catalog` current and deletes the previous one. A null catalog leaves none current, so the
// next parameterCatalog() builds one again.
void setParameterCatalog(std::unique_ptr<IParameterCatalog> catalog);
// What parameterCatalog() builds when no catalog is current (the catalog library installs one that
// opens the catalog file in use).
void setParameterCatalogBuilder(std::function<std::unique_ptr<IParameterCatalog>()> builder);
// Whether a catalog is current (without building one).
bool hasParameterCatalog();

Q_DECLARE_METATYPE(EnumDefinitionPtr)
