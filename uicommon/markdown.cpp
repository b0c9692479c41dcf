#include "uicommon/markdown.h"

#include <cstdio>

extern "C" {
#include <mkdio.h>
}

namespace {

constexpr size_t kChunkSize = 16383;

// Discount's plain rendering: Markdown, its extensions and raw HTML as the text has them. The
// browser that shows the result is what keeps raw HTML harmless (no resources, web links only).
constexpr mkd_flag_t kRenderFlags = 0;

bool renderToFile(const std::string &markdown, FILE *file)
{
    if (markdown.size() > size_t(INT32_MAX))
        return false;
    MMIOT *document = mkd_string(markdown.data(), int(markdown.size()), kRenderFlags);
    if (!document)
        return false;
    // What markdown() does, but with the document released exactly once on every path (markdown()
    // releases it only when it compiles). As there, the generator's answer is not the verdict: it
    // reports an empty page (an empty description) as a failed write. A write that really failed
    // shows in the file's error flag.
    const bool compiled = mkd_compile(document, kRenderFlags) != 0;
    if (compiled)
        mkd_generatehtml(document, file);
    mkd_cleanup(document);
    return compiled && std::fflush(file) == 0 && !std::ferror(file);
}

} // namespace

bool markdownToHtml(std::string &out, const std::string &markdown)
{
    out.clear();
    FILE *file = std::tmpfile();
    if (!file)
        return false;
    bool ok = renderToFile(markdown, file);
    if (ok) {
        std::rewind(file);
        char chunk[kChunkSize];
        size_t read = 0;
        while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            out.append(chunk, read);
        ok = !std::ferror(file);
    }
    std::fclose(file);
    if (!ok)
        out.clear();
    return ok;
}

QString descriptionHtml(const QString &description, const MarkdownRenderer &render)
{
    std::string html;
    const QByteArray markdown = description.toUtf8();
    const bool ok = render && render(html, std::string(markdown.constData(), size_t(markdown.size())));
    const QString body = ok ? QString::fromUtf8(html.data(), int(html.size()))
                            : QStringLiteral("Markdown conversion to HTML failed!");
    return QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"zti:///style\" /></head><body>") +
           body + QStringLiteral("</body></html>");
}
