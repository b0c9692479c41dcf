/*
 * Supplies GoogleTest printers for the Qt types these tests compare, so that a failed EXPECT_EQ
 * shows strings, string lists, address lists and JSON objects as readable text.
 */
#pragma once

// Readable failure messages for the Qt types the account window tests compare.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &texts, std::ostream *os)
{
    *os << '[';
    // Quotes each entry and puts a comma and space between entries, as in ["a", "b"]; an empty
    // list prints [].
    for (int i = 0; i < texts.size(); ++i)
        *os << (i ? ", \"" : "\"") << texts.at(i).toStdString() << '"';
    *os << ']';
}

inline void PrintTo(const QList<QUrl> &urls, std::ostream *os)
{
    *os << '[';
    for (int i = 0; i < urls.size(); ++i)
        *os << (i ? ", " : "") << urls.at(i).toString().toStdString();
    *os << ']';
}

inline void PrintTo(const QJsonObject &object, std::ostream *os)
{
    *os << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
