/*
 * PrintTo overloads that gtest uses when a comparison of QString, QStringList or ParamEdit fails,
 * so the message shows text.
 */
#pragma once

// Readable failure messages for the Qt and pipe-model types the tests compare.

#include "pipes/paramedit.h"

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

inline void PrintTo(const ParamEdit &edit, std::ostream *os)
{
    *os << '{';
    // Prints each change as (index, value), followed by any flags, for example "{(2, 1) preview}".
    for (const ParamChange &c : edit.changes)
        *os << '(' << c.paramIndex << ", " << c.value << ')';
    *os << (edit.preview ? " preview" : "") << (edit.relayout ? " relayout" : "") << '}';
}
