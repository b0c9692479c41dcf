#pragma once

// JSON text written straight into a byte buffer, for the texts the editor writes often (the preset
// JSON export on every read of the loopback interface): the same bytes that Qt's
// QJsonDocument::toJson(QJsonDocument::Compact) gives for the same values, without building
// QJsonObject trees first. The caller writes an object's members in the order Qt keeps them
// (ascending by UTF-16 code units, as QString's operator< compares) and never a name twice.
//
// Strings go out as UTF-8 with Qt's escapes: \" \\ \b \f \n \r \t, \u00xx for the other control
// characters, \uxxxx (lower-case hex) for a lone surrogate. Numbers follow QJsonValue: a whole
// double below 2^53 in magnitude as an integer, another finite one in its shortest form, a
// non-finite one as null. Not thread-safe; one writer per text.

#include <QString>

#include <cstdint>
#include <string>

class JsonTextWriter
{
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // A member name inside an object; the member's value follows.
    void name(const char *latin1);
    void name(const QString &text);

    void value(int64_t number);
    void value(int number) { value(int64_t(number)); }
    void value(double number);
    void value(bool flag);
    void value(const QString &text);
    void valueLatin1(const char *text);
    void nullValue();
    // A value already written as JSON text by another writer.
    void rawValue(const std::string &json, size_t from, size_t to);

    // The next value stands alone: no comma goes before it (a value written for rawValue).
    void startFragment() { m_needsComma = false; }

    const std::string &text() const { return m_text; }
    // Empties the text and keeps its storage for the next one.
    void clear();

    static void appendString(std::string &out, const QString &text);
    static void appendNumber(std::string &out, double number);

private:
    void separate();

    std::string m_text;
    bool m_needsComma = false;
};
