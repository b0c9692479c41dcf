// The download task's reading of HTTP answer heads from a server: the input is a status line
// number and header lines ("Name: value", one per line). Redirect targets must be http or https
// addresses with a host and never plain http after https; the log line must be written for any
// header bytes.

#include "app/webanswer.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    (void)previous;
    if (size < 2)
        return 0;
    WebAnswerHead head;
    head.status = 100 + ((int(data[0]) << 8 | data[1]) % 500);
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ')
                ++value;
            head.headers.emplace_back(line.substr(0, colon), line.substr(value));
        }
        start = end + 1;
    }

    for (const char *from : {"https://www.varnek.example/zentrel/version/v4/?a=1", "http://127.0.0.1:8080/fw.vfw"}) {
        const QUrl origin(QString::fromLatin1(from));
        const std::string *location = head.header("location");
        if (isRedirectAnswer(head) && location) {
            const QUrl target = redirectTarget(origin, *location);
            if (!target.isEmpty()) {
                const QString scheme = target.scheme();
                if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty())
                    abort();
                if (origin.scheme() == QLatin1String("https") && scheme != QLatin1String("https"))
                    abort();
                if (target.hasFragment())
                    abort();
            }
        }
    }
    (void)isRateLimitedAnswer(head);
    if (head.status == 403)
        logForbiddenReleaseAnswer(QStringLiteral("127.0.0.1"), head);
    return 0;
}
