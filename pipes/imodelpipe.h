#pragma once

// An editor pipe: the editor's description of one record's parameters. Made by createEditorPipe
// for a record, short-lived, owning its parameters. GUI thread only.

#include "pipecore/midimappings.h"
#include "pipecore/pipe.h"
#include "pipes/iparam.h"
#include "pipes/paramedit.h"

#include <QMetaType>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <vector>

// Which parameters decide whether a parameter is available or how it reads, and whether changing
// it changes the parameter list. The JSON import sets prerequisites first; the metadata lists them.
struct PipeParamDependencies
{
    QVector<int32_t> prerequisites; // paramIndexes in insertion order, no -1, no duplicates
    bool invalidatesLayout = false;

    // Adding -1 or an index already present does nothing.
    void addPrerequisite(int32_t paramIndex)
    {
        if (paramIndex != -1 && !prerequisites.contains(paramIndex))
            prerequisites.append(paramIndex);
    }

    bool operator==(const PipeParamDependencies &other) const = default;
};

class IModelPipe
{
public:
    using Mappings = std::vector<MidiMappings::param_info_t>;

    virtual ~IModelPipe() = default;

    // Adds the parameters that depend on the record; called once by the factory. No kind reads the
    // mappings.
    virtual void buildParams(const pipe_t &pipe, const Mappings &mappings) = 0;
    // The parameters in display order; the pipe keeps ownership.
    virtual std::vector<IParam *> params() const = 0;
    virtual PipeParamDependencies dependencies(const pipe_t &pipe, int32_t paramIndex) const = 0;
    // Names of whole-pipe actions.
    virtual QStringList bulkActions() const = 0;
    virtual ParamEdit applyBulkAction(const pipe_t &pipe, const QString &action) const = 0;
};

Q_DECLARE_METATYPE(PipeParamDependencies)
