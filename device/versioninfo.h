#pragma once

// The hub link's versions are the hub model's version_info_t (with its wire form, fromWord and
// toWord): one definition for every library of the program.

#include "pipecore/versioninfo.h"
