#pragma once

// What the patch browser tells the user about the service: the loading message of its status page
// and the error texts, as an HTML page with a retry link for the status page and as one plain
// paragraph for the error row at the end of the result list, each with the cause of the failure
// when it is known. The service is named "Loomcrate". Pure functions.

#include "netfailure/transportfailure.h"

#include <QString>

// The link target of the status page's "Retry?".
inline constexpr const char *kRetryLink = "retry";

// "Loading presets from Loomcrate " followed by the spinner character.
QString loomcrateLoadingText(char spinner);
// Why a request to the service failed, as one sentence naming the service and its address
// ("Could not reach Loomcrate at https://...: the connection was refused."); empty for no failure.
QString loomcrateFailureText(const TransportFailure &failure);
// Three paragraphs: what failed with "(code <code>)", "Please double-check whether the network is
// up." and the link "Retry?" to kRetryLink; the cause (loomcrateFailureText, plain text), when
// there is one, as a paragraph after the first.
QString loomcrateErrorHtml(int code, const QString &cause = QString());
// The same in one paragraph, ending in "Click to retry.".
QString loomcrateErrorPlainText(int code, const QString &cause = QString());
