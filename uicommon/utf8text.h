#pragma once

// Measures of a text as the hub stores it: names, comments and descriptions are UTF-8 in fields of
// fixed size, so their budgets count bytes. Pure functions.

#include <QString>

#include <cstdint>

// The number of bytes of the text's UTF-8 form.
uint32_t utf8ByteLength(const QString &text);
// utf8ByteLength(text) <= limit.
bool fitsUtf8Budget(const QString &text, uint32_t limit);
// The number of user-perceived characters (grapheme clusters); 0 for an empty text.
int graphemeCount(const QString &text);
