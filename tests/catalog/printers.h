#pragma once

// Readable failure messages for the Qt and catalog types the catalog tests compare.

#include "pipes/iparametercatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QJsonValue &value, std::ostream *os)
{
    // Wrapped in an array, since a document holds only objects and arrays.
    *os << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const QJsonObject &object, std::ostream *os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

inline void PrintTo(const CatalogProduct &product, std::ostream *os)
{
    *os << '{' << product.manufacturer.toStdString() << " / " << product.name.toStdString() << '}';
}
