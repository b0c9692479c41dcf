#pragma once

// Every outside service the editor reaches besides the account's (whose hosts its own
// configuration keeps): the patch-sharing service, the version and news document, the controller
// catalog's release download and the telemetry collector. The built-in values are https addresses
// fixed when the program is built (CMake cache entries ZT_LOOMCRATE_URL, ZT_VERSION_DOCUMENT_URL,
// ZT_CATALOG_RELEASE_URL, ZT_TELEMETRY_URL); their defaults are placeholders under the reserved
// ".example" domain, so a build that names no hosts reaches nobody's.
//
// The shipped editor reads no address from its environment, arguments or settings: objects take
// theirs by constructor, and the program's main hands these defaults to the seam factories
// (editorseams.h). Test programs pass the addresses of their fakes instead.

#include <QString>

struct ServiceAddresses
{
    QString loomcrate;       // the patch-sharing service's origin, "https://host"
    QString versionDocument; // the version and news document, a full address
    QString catalogRelease;  // the newest controller catalog file, a full address
    QString telemetry;       // the telemetry collector's origin, "https://host"
};

ServiceAddresses defaultServiceAddresses();
