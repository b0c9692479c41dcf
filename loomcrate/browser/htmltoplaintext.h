#pragma once

// The service's titles, excerpts and descriptions are HTML fragments; the result list shows them
// as plain text. Any thread.

#include <string>

// The UTF-8 text read as an HTML fragment and written back as plain text (UTF-8). Nothing the
// fragment names is loaded: a style sheet link or an image reads no file and no address.
std::string htmlToPlainText(const std::string &html);
