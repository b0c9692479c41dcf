#pragma once

// Whether the embedded preset schema has been compiled and can validate preset JSON. Every
// document constructor asks once, so that the first document pays for the one-time compilation and
// later JSON checks do not. GUI thread or any thread: the answer never changes once given.
//
// The schema and its validator join the document library with the preset JSON format; until then
// there is nothing to compile and the answer is false.

bool presetSchemaAvailable();
