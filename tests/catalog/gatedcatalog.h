#pragma once

// A catalog over a fixture file whose factory, on the preload worker, waits until the test opens
// its gate: the picker's loading state can then be seen for certain, and the test decides when the
// entries arrive.

#include "catalog/parametercatalog.h"

#include <QSemaphore>

#include <memory>

class GatedCatalog final : public IParameterCatalog
{
public:
    explicit GatedCatalog(const QString &path)
        : m_catalog(path)
        , m_gate(std::make_shared<QSemaphore>(0))
    {
    }
    ~GatedCatalog() override { open(); }

    // Lets the waiting worker open its catalog.
    void open() { m_gate->release(1000); }

    Factory factory() const override
    {
        return [path = m_catalog.path(), gate = m_gate]() -> std::shared_ptr<const IParameterCatalog> {
            gate->acquire();
            return std::make_shared<ParameterCatalog>(path);
        };
    }
    bool productName(uint16_t id, CatalogProduct *out) const override { return m_catalog.productName(id, out); }
    bool findProduct(const CatalogProduct &product, uint16_t *id) const override
    {
        return m_catalog.findProduct(product, id);
    }
    QString errorString() const override { return m_catalog.errorString(); }

private:
    ParameterCatalog m_catalog;
    std::shared_ptr<QSemaphore> m_gate;
};
