// The sign-in callback's query from the input against the check the callback server applies
// (checkAuthCallbackQuery), compared with a second reading of the same text: a callback is accepted
// only with exactly one "state", equal to the stored one, and exactly one "code" or "error"; an
// accepted one hands over exactly that value. Nothing may crash.

#include "account/authcallback.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

int hex(char c)
{
    const char *digits = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        if (c == digits[i] || (i >= 10 && c == digits[i] - 32))
            return i;
    }
    return -1;
}

QString decoded(const QByteArray &text)
{
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.append(char(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.append(text[i] == '+' ? ' ' : text[i]);
        }
    }
    return QString::fromUtf8(out);
}

// The query's keys and values as a browser's form decoding gives them ("+" a space).
QList<QPair<QString, QString>> pairs(const QByteArray &query)
{
    QList<QPair<QString, QString>> result;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const int equals = pair.indexOf('=');
        result.append({decoded(equals < 0 ? pair : pair.left(equals)), equals < 0 ? QString() : decoded(pair.mid(equals + 1))});
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray query(reinterpret_cast<const char *>(data), int(size));
    const QString expected = QStringLiteral("state-1");
    QString code = QStringLiteral("unset");
    QString error = QStringLiteral("unset");
    const bool accepted = ztaccount::checkAuthCallbackQuery(query, expected, code, error);

    int states = 0;
    int answers = 0;
    bool stateMatches = false;
    QString givenCode;
    QString givenError;
    for (const auto &[key, value] : pairs(query)) {
        if (key == QLatin1String("state")) {
            ++states;
            stateMatches = value == expected;
        } else if (key == QLatin1String("code")) {
            ++answers;
            givenCode = value;
        } else if (key == QLatin1String("error")) {
            ++answers;
            givenError = value;
        }
    }
    check(accepted == (states == 1 && stateMatches && answers == 1));
    if (accepted) {
        check(code == givenCode && error == givenError);
    } else {
        check(code == QLatin1String("unset") && error == QLatin1String("unset"));
    }
    QString ignored;
    check(!ztaccount::checkAuthCallbackQuery(query, QString(), ignored, ignored));
    return 0;
}
