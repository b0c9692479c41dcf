#pragma once

// What the patch browser tells the user about the service: the loading message of its status page
// and the error texts, as an HTML page with a retry link for the status page and as one plain
// paragraph for the error row at the end of the result list. The service is named "Loomcrate".
// Pure functions.

#include <QString>

// The link target of the status page's "Retry?".
inline constexpr const char *kRetryLink = "retry";

// "Loading presets from Loomcrate " followed by the spinner character.
QString loomcrateLoadingText(char spinner);
// Three paragraphs: what failed with "(code <code>)", "Please double-check whether the network is
// up." and the link "Retry?" to kRetryLink.
QString loomcrateErrorHtml(int code);
// The same in one paragraph, ending in "Click to retry.".
QString loomcrateErrorPlainText(int code);
