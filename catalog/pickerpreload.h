#pragma once

// The background preparation of the picker's entries for one catalog object: started at most once
// per catalog (a second of idle time after start-up, and again right after a catalog update), so
// that the parameter picker opens on finished entries.
//
// The state lives in the catalog's preload slot (IParameterCatalog::preloadState) and is shared by
// the picker models that wait on it; it is read and written on the GUI thread only. The job runs
// on the global thread pool with a private catalog object that the catalog's factory opens there
// (its own SQLite connection); it never touches the catalog it was started for, and hands back
// the finished PickerData through the future.

#include "catalog/pickerentries.h"

#include <QFuture>

#include <memory>
#include <optional>

class IParameterCatalog;

struct PickerPreloadState
{
    std::optional<PickerData> data; // set once known on the GUI thread
    QFuture<PickerData> future;     // the job; empty when the data was built at once
};

// Starts the preparation for `catalog` unless its slot is already filled. A catalog without a
// factory has its entries built at once, on the calling thread. GUI thread.
void preloadPickerEntries(const IParameterCatalog *catalog);

// The catalog's preload state; null before preloadPickerEntries. GUI thread.
std::shared_ptr<PickerPreloadState> pickerPreloadState(const IParameterCatalog *catalog);

// The prepared data when it is there (in the state or in a finished future); stores it in the
// state for later readers. Empty while the job still runs. GUI thread.
std::optional<PickerData> takeFinishedPickerData(PickerPreloadState &state);
