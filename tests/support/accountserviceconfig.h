#pragma once

// Points an account configuration at an account service, as the tests' fake service or another
// process's arguments give it: the issuer, and the hub's address as its resource and API base too.

#include "account/accountconfig.h"

#include <QString>

inline void useAccountService(ztaccount::AccountConfig &config, const QString &issuer, const QString &service)
{
    config.authIssuer = issuer;
    config.hubUrl = service;
    config.hubResource = service;
    config.hubApiBase = service;
}
