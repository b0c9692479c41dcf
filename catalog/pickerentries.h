#pragma once

// The parameter picker's searchable entries: the catalog's binding lists grouped into one entry
// per parameter of a product (with all its bindings), sorted, with every search-relevant text
// folded into one string per entry in advance, so that filtering on a keystroke is a substring
// test and never asks the catalog again.
//
// The entries of a catalog are built once, on the preload worker thread with the worker's own
// catalog object (pickerpreload.h); the finished sets are immutable and shared with the GUI thread.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>

class IParameterCatalog;

// One parameter of one product, or one standard RPN.
struct PickerEntry
{
    QString name;
    QString manufacturer;
    QString product;
    QString section;
    QString aliases;    // the product's aliases, one a line; empty when none
    QString searchText; // folded: names, aliases, search words, protocols and the address label
    QString sortKey;    // folded: name U+001F manufacturer U+001F product U+001F section
    QString label;      // the address text of its bindings ("CC 74   |   NRPN MSB 1, LSB 8 (#136)")
    uint16_t productId = 0;
    bool standard = false;      // from the standard RPN list
    QList<QJsonObject> bindings; // binding JSON, in the order the catalog delivered them
};

// One product of the device filter.
struct PickerDevice
{
    uint16_t productId = 0;
    QString label;     // "manufacturer / product"
    QString searchKey; // the folded label, a space and the folded aliases
};

// One searchable set.
struct PickerEntries
{
    QVector<PickerEntry> databaseEntries; // CC and NRPN bindings of the catalog file
    QVector<PickerEntry> rpnEntries;      // RPN bindings (the standard list)
    QString error;                        // the last error the catalog reported while building; empty when none
    QVector<PickerDevice> devices;        // the products of databaseEntries, by folded label
};

// What the background preparation delivers: every protocol, and the CC bindings alone for pickers
// that must end on a controller number. Never null once built.
struct PickerData
{
    std::shared_ptr<const PickerEntries> all;
    std::shared_ptr<const PickerEntries> ccOnly;
};

// Unicode normalisation form C, then case folding: search texts, sort keys and tokens all pass here.
QString foldPickerText(const QString &text);
// The folded text split at runs of white space, empty parts dropped.
QStringList pickerSearchTokens(const QString &text);

// The protocols among the entry's bindings, in the order "CC", "NRPN", "RPN".
QStringList entryProtocols(const PickerEntry &entry);
// The address texts of the entry's bindings, protocol by protocol, joined by "   |   ".
QString entryAddressLabel(const PickerEntry &entry);

// Any thread; uses only the catalog it is given.
PickerEntries buildPickerEntries(const IParameterCatalog &catalog);
// The CC bindings of `all` alone; keeps its error.
PickerEntries buildCcOnlyEntries(const PickerEntries &all);
PickerData buildPickerData(const IParameterCatalog &catalog);
// Both sets empty (for a preparation that could not run).
PickerData emptyPickerData(const QString &error = {});
