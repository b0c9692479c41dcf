#pragma once

// The item-model checker as every test of a document attaches it. The document answers an invalid
// index with the flags of an empty cell (drag- and drop-enabled), which is what its views expect;
// Qt's tester would have only drop-enabled there, so that one complaint is tolerated.

#include "support/modelchecker.h"

class DocumentChecker : public ModelChecker
{
public:
    explicit DocumentChecker(QAbstractItemModel *document)
        : ModelChecker(document, {QStringLiteral("flags == Qt::ItemIsDropEnabled || flags == 0")})
    {
    }
};
