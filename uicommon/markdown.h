#pragma once

// Markdown to HTML for preset descriptions and news messages, through Discount. Descriptions come
// from preset files, hubs and the patch-sharing service, so the HTML is outside content: it is shown
// only in LCDescriptionBrowser, which loads no resource but its own and opens only web links.
// GUI thread only (Discount keeps process-wide tables).

#include <QString>

#include <functional>
#include <string>

// Replaces `out` with the HTML of the Markdown bytes (UTF-8); whether the renderer succeeded. On
// failure `out` is empty.
bool markdownToHtml(std::string &out, const std::string &markdown);

using MarkdownRenderer = std::function<bool(std::string &out, const std::string &markdown)>;

// The page of a preset description: the HTML of its Markdown, or "Markdown conversion to HTML
// failed!" when the renderer fails, inside a page that takes its style sheet from "zti:///style".
// `render` is markdownToHtml unless a test gives another.
QString descriptionHtml(const QString &description, const MarkdownRenderer &render = markdownToHtml);
