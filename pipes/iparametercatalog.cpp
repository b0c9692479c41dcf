/*
 * Supplies the catalog's default answers and the process-wide current catalog. One static state
 * holds the current catalog and an optional builder. parameterCatalog() builds lazily through the
 * builder and otherwise hands out a static empty catalog. setParameterCatalog replaces the current
 * catalog.
 */
#include "pipes/iparametercatalog.h"

const EnumValue *EnumDefinition::entryFor(int value) const
{
    // A linear scan in stored order; because the ranges do not overlap, the first match is the
    // only one. Example: with entries 0-63 and 64-127, the value 64 returns the second entry.
    for (const EnumValue &entry : values) {
        if (entry.min <= value && value <= entry.max)
            return &entry;
    }
    return nullptr;
}

IParameterCatalog::~IParameterCatalog() = default;

IParameterCatalog::Factory IParameterCatalog::factory() const
{
    return {};
}

EnumDefinitionPtr IParameterCatalog::enumDefinition(const pipe_t &) const
{
    return {};
}

QString IParameterCatalog::parameterName(const pipe_t &) const
{
    return {};
}

QJsonArray IParameterCatalog::bindings(const QString &protocol, QString *error) const
{
    return bindings(protocol, 0, error);
}

QJsonArray IParameterCatalog::bindings(const QString &, uint16_t, QString *error) const
{
    if (error)
        error->clear();
    return {};
}

namespace {

// What answers while no catalog is current and no builder is installed.
class EmptyParameterCatalog final : public IParameterCatalog
{
public:
    bool productName(uint16_t, CatalogProduct *) const override { return false; }
    bool findProduct(const CatalogProduct &, uint16_t *) const override { return false; }
    QString errorString() const override { return QStringLiteral("Parameter catalog is unavailable."); }
};

struct CurrentCatalog
{
    std::unique_ptr<IParameterCatalog> catalog;
    std::function<std::unique_ptr<IParameterCatalog>()> builder;
};

CurrentCatalog &current()
{
    // A function-local static, created on the first call.
    static CurrentCatalog state;
    return state;
}

} // namespace

IParameterCatalog *parameterCatalog()
{
    CurrentCatalog &state = current();
    // A builder that returns null leaves no catalog current, so it runs again on the next call.
    if (!state.catalog && state.builder)
        state.catalog = state.builder();
    if (state.catalog)
        return state.catalog.get();
    // The empty catalog lives for the whole process, so a pointer to it stays valid across
    // replacements.
    static EmptyParameterCatalog empty;
    return &empty;
}

void setParameterCatalog(std::unique_ptr<IParameterCatalog> catalog)
{
    // Swap first so that the old catalog is gone only once the new one is in place.
    std::unique_ptr<IParameterCatalog> previous = std::move(current().catalog);
    current().catalog = std::move(catalog);
    previous.reset();
}

void setParameterCatalogBuilder(std::function<std::unique_ptr<IParameterCatalog>()> builder)
{
    current().builder = std::move(builder);
}

bool hasParameterCatalog()
{
    // This never calls the builder.
    return current().catalog != nullptr;
}
