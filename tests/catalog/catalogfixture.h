#pragma once

// Catalog files for tests, written in a temporary folder with the catalog's schema: the tables,
// the parameter_picker view over them, the search index, the metadata row and user_version 1.
// sampleSql() fills them with a few products, parameters, bindings and value labels; a test adds
// its own statements to change one thing.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>

class CatalogFixture
{
public:
    // The schema alone: every table and the view, metadata schema_version 1, user_version 1.
    static const char *schemaSql();
    // Products 1 "Acme"/"Wave 1", 5 "Nordwerk"/"Lead 4", 7 "Élan"/"Vox", 12 "Acme"/"Pulse", their
    // aliases, parameters, CC/NRPN/RPN bindings, value labels and search words.
    static const char *sampleSql();

    // Writes a catalog file `name` made by running `sql` on a new database. Fails the test (and
    // answers an empty path) when a statement fails.
    QString write(const QString &name, const std::string &sql);
    // The schema, the sample and then `extraSql`.
    QString writeSample(const QString &name, const std::string &extraSql = {});
    // A file holding `bytes` as they are.
    QString writeBytes(const QString &name, const QByteArray &bytes);
    QString path(const QString &name) const;

private:
    QTemporaryDir m_dir;
};
