/*
 * Supplies one SQL script that creates the catalog tables, the parameter_picker view and the
 * search_index table, records schema_version in metadata and sets user_version. A caller runs it
 * once against an empty database: the CREATE statements have no IF NOT EXISTS, so a second run
 * fails on the first table that already exists.
 */
#pragma once

// The catalog file's schema as tests and benchmarks build it: the tables, the parameter_picker view
// over them, the search index, metadata schema_version 1 and user_version 1. No GoogleTest, so
// that the benchmarks can write catalogs too.

inline const char *catalogSchemaSql()
{
    // The string holds several statements, so it must go to an executor that runs them all, such
    // as sqlite3_exec, rather than to a single prepare. parameter_picker uses inner joins: a
    // binding appears only when its parameter, that parameter's product and the product's
    // manufacturer all exist. Its id column is the binding's id, not the parameter's.
    return R"sql(
CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE manufacturers(id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE products(id INTEGER PRIMARY KEY, manufacturer_id INTEGER, name TEXT);
CREATE TABLE product_aliases(product_id INTEGER, alias TEXT);
CREATE TABLE parameters(id INTEGER PRIMARY KEY, product_id INTEGER, parameter_name TEXT, section TEXT,
                        description TEXT, notes TEXT);
CREATE TABLE enums(id INTEGER PRIMARY KEY, parse_status TEXT);
CREATE TABLE bindings(id INTEGER PRIMARY KEY, parameter_id INTEGER REFERENCES parameters(id), type TEXT,
                      msb INTEGER, lsb INTEGER, resolution TEXT, enum_id INTEGER REFERENCES enums(id),
                      min_value INTEGER, max_value INTEGER, default_value INTEGER, channel INTEGER,
                      update_on TEXT, always_emit_select INTEGER, always_emit_both_values INTEGER,
                      always_emit_end INTEGER, orientation TEXT, usage_raw TEXT, usage_status TEXT,
                      source_path TEXT, source_line INTEGER);
CREATE TABLE enum_values(enum_id INTEGER REFERENCES enums(id), value_min INTEGER, value_max INTEGER,
                         kind TEXT, label TEXT);
CREATE TABLE search_index(binding_id INTEGER, text TEXT);
CREATE VIEW parameter_picker AS
  SELECT b.id AS id, b.parameter_id AS parameter_id, p.product_id AS product_id,
         m.name AS manufacturer_name, pr.name AS product_name, p.section AS section,
         p.parameter_name AS parameter_name, p.description AS parameter_description,
         p.notes AS parameter_notes, b.orientation AS orientation, b.type AS type, b.msb AS msb,
         b.lsb AS lsb, b.resolution AS resolution, b.min_value AS min_value, b.max_value AS max_value,
         b.default_value AS default_value, b.channel AS channel, b.update_on AS update_on,
         b.always_emit_select AS always_emit_select, b.always_emit_both_values AS always_emit_both_values,
         b.always_emit_end AS always_emit_end, b.usage_raw AS usage_raw, b.usage_status AS usage_status,
         b.source_path AS source_path, b.source_line AS source_line
  FROM bindings b JOIN parameters p ON p.id=b.parameter_id JOIN products pr ON pr.id=p.product_id
       JOIN manufacturers m ON m.id=pr.manufacturer_id;
INSERT INTO metadata VALUES('schema_version','1');
PRAGMA user_version=1;
)sql";
}
