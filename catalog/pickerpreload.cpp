#include "catalog/pickerpreload.h"

#include "pipes/iparametercatalog.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace {

const QString kUnavailable = QStringLiteral("Parameter catalog is unavailable.");

} // namespace

std::shared_ptr<PickerPreloadState> pickerPreloadState(const IParameterCatalog *catalog)
{
    if (!catalog)
        return {};
    return std::static_pointer_cast<PickerPreloadState>(catalog->preloadState());
}

void preloadPickerEntries(const IParameterCatalog *catalog)
{
    if (!catalog || catalog->preloadState())
        return;
    auto state = std::make_shared<PickerPreloadState>();
    catalog->preloadState() = state;

    IParameterCatalog::Factory factory = catalog->factory();
    if (!factory) {
        state->data = buildPickerData(*catalog);
        return;
    }
    // The worker opens, reads and releases its own catalog; only the finished value crosses back.
    state->future = QtConcurrent::run(QThreadPool::globalInstance(), [factory = std::move(factory)]() {
        const std::shared_ptr<const IParameterCatalog> own = factory();
        if (!own)
            return emptyPickerData(kUnavailable);
        return buildPickerData(*own);
    });
}

std::optional<PickerData> takeFinishedPickerData(PickerPreloadState &state)
{
    if (state.data)
        return state.data;
    if (!state.future.isFinished())
        return std::nullopt;
    try {
        if (state.future.isCanceled() || state.future.resultCount() == 0)
            throw std::runtime_error("no result");
        state.data = state.future.result();
    } catch (...) {
        // The job failed (the pool reports it through the future): the picker shows no entries
        // rather than taking the editor down.
        state.data = emptyPickerData(kUnavailable);
    }
    return state.data;
}
