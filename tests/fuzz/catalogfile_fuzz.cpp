// Any bytes opened as the catalog file: catalogs are downloaded, so a damaged or crafted file must
// be refused or read within bounds, never crash the editor or load code. The input is written to a
// temporary file (SQLite reads files), opened, and every lookup and binding query is run.

#include "catalog/parametercatalog.h"

#include "pipecore/records_cc.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("ccnrpn.db"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    const ParameterCatalog catalog(path);
    (void)catalog.errorString();
    CatalogProduct product;
    for (uint16_t id : {uint16_t(0), uint16_t(1), uint16_t(5), uint16_t(2047)}) {
        if (catalog.productName(id, &product)) {
            uint16_t found = 0;
            (void)catalog.findProduct(product, &found);
        }
    }
    for (uint8_t type : {PIPE_TYPE_CC, PIPE_TYPE_CC_RPN, PIPE_TYPE_CC_NRPN}) {
        for (uint8_t resolution = 0; resolution < 3; ++resolution) {
            pipe_t pipe;
            if (type == PIPE_TYPE_CC)
                cc_init(&pipe, 1);
            else
                cc_nrpn_init(&pipe, type == PIPE_TYPE_CC_NRPN, 1);
            cc_set_catalog_id(&pipe, 1);
            cc_set_resolution(&pipe, resolution);
            (void)catalog.parameterName(pipe);
            (void)catalog.enumDefinition(pipe);
        }
    }
    QString error;
    for (const char *protocol : {"CC", "NRPN", "RPN"}) {
        (void)catalog.bindings(QString::fromLatin1(protocol), &error);
        (void)catalog.bindings(QString::fromLatin1(protocol), 1, &error);
    }
    return 0;
}
