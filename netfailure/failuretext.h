#pragma once

// What the user is told about a service that could not be reached: one sentence that names the
// service, its address and, when known, the cause. The account's message about its service begins
// with the same words ("Could not reach the account service at ..."). Pure functions.

#include "netfailure/transportfailure.h"

#include <QString>

class QUrl;

// The origin of an address as messages name a service: scheme, "://", the host (an IPv6 address in
// brackets) and ":port" when the address names one.
QString serviceOrigin(const QUrl &url);

// "Could not reach <service> at <origin>", without a closing full stop.
QString unreachableText(const QString &service, const QString &origin);

// The failure as a sentence with its full stop: "Could not reach <service> at <origin>: " and the
// cause ("the host was not found.", "the connection was refused.", "no answer within 15 s.", "the
// connection was closed before the answer was complete.", "its certificate was refused.", "the
// secure connection could not be set up.", "the certificate authorities could not be loaded."), or
// "<service> at <origin> answered with HTTP status <status>." (its first letter a capital); without
// a cause "Could not reach <service> at <origin>."; empty for no failure.
QString failureText(const QString &service, const TransportFailure &failure);
