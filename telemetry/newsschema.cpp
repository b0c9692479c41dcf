// The schema of the news document, "zt-news-1.json" (JSON Schema draft 04), as the validating
// readers check a downloaded or stored document. "entries" takes no member but dates: its
// additionalProperties is the schema that nothing passes ({"not": {}}), which means the same as
// false; RapidJSON 1.1 rejects every member, the matching ones too, when false stands beside
// patternProperties.

#include "telemetry/newsdocument.h"

// Returns the news document's JSON Schema as one static raw string literal, so the pointer stays
// valid for the whole run and callers need not copy it. The schema fixes the document's shape:
// four required top-level members, a version pinned to 1, changelog entries keyed by date-shaped
// names, the latest editor and firmware releases, and an optional message. Every "$ref" points
// into the schema's own "definitions" section, so the text needs no other schema file.
const char *newsSchemaText()
{
    // What it enforces: "version" must be the integer 1, and "wversion", when present, lies from 1
    // to 4294967295. Each entries key is four digits, a dot, two digits, a dot, two digits, and
    // holds a required "messages" array of changes, each with "text" and "tags". A tag's name is
    // "editor" or "firmware". Once "platforms" is given, it needs all four platform entries. A
    // message needs "version", "start", "end" and "contents". Unnamed top-level members pass, and
    // start and end are checked only as strings.
    return R"json({
  "$schema": "http://json-schema.org/draft-04/schema#",
  "$id": "zt-news-1.json",
  "title": "Zentrel news document",
  "type": "object",
  "required": ["signature", "version", "entries", "latest"],
  "properties": {
    "signature": {"type": "string"},
    "version": {"type": "integer", "minimum": 1, "maximum": 1},
    "wversion": {"type": "integer", "minimum": 1, "maximum": 4294967295},
    "entries": {
      "type": "object",
      "patternProperties": {
        "^[0-9]{4}\\.[0-9]{2}\\.[0-9]{2}$": {"$ref": "#/definitions/dateEntry"}
      },
      "additionalProperties": {"not": {}}
    },
    "latest": {
      "type": "object",
      "required": ["editor", "firmware"],
      "properties": {
        "editor": {"$ref": "#/definitions/editorRelease"},
        "firmware": {"$ref": "#/definitions/firmwareRelease"}
      }
    },
    "message": {
      "type": "object",
      "required": ["version", "start", "end", "contents"],
      "properties": {
        "version": {"type": "integer", "minimum": 1},
        "start": {"type": "string"},
        "end": {"type": "string"},
        "contents": {"type": "string"},
        "title": {"type": "string"}
      }
    }
  },
  "definitions": {
    "dateEntry": {
      "type": "object",
      "required": ["messages"],
      "properties": {
        "messages": {"type": "array", "items": {"$ref": "#/definitions/change"}}
      }
    },
    "change": {
      "type": "object",
      "required": ["text", "tags"],
      "properties": {
        "text": {"type": "string"},
        "tags": {"type": "array", "items": {"$ref": "#/definitions/tag"}},
        "discussion_url": {"type": "string"}
      }
    },
    "tag": {
      "type": "object",
      "required": ["name", "version"],
      "properties": {
        "name": {"enum": ["editor", "firmware"]},
        "version": {"type": "string"}
      }
    },
    "download": {
      "type": "object",
      "properties": {
        "url": {"type": "string"},
        "sha256": {"type": "string"}
      }
    },
    "editorRelease": {
      "type": "object",
      "properties": {
        "version": {"type": "string"},
        "important": {"type": "boolean"},
        "platforms": {
          "type": "object",
          "required": ["Windows", "macOS", "Linux x64", "Linux ARM"],
          "properties": {
            "Windows": {"$ref": "#/definitions/download"},
            "macOS": {"$ref": "#/definitions/download"},
            "Linux x64": {"$ref": "#/definitions/download"},
            "Linux ARM": {"$ref": "#/definitions/download"}
          }
        }
      }
    },
    "firmwareRelease": {
      "type": "object",
      "properties": {
        "version": {"type": "string"},
        "important": {"type": "boolean"},
        "url": {"type": "string"},
        "sha256": {"type": "string"}
      }
    }
  }
})json";
}
