#pragma once

// The document's name providers. BasePipeNameProvider gives the generic port labels ("FROM A",
// "TO F") and the short upper-case pipe names every provider shares; SyncedPipeNameProvider adds the
// names a preset and a hub give their ports: the preset's own names (the document's set 0) and the
// hub's default names while a hub is in sync (else the document's set 1). The main window and the
// insert preview each make one over their hub mirror and document; neither is owned. GUI thread
// only.

#include "pipes/ipipenameprovider.h"

class ISync;
class PipelineModel;

class BasePipeNameProvider : public IPipeNameProvider
{
public:
    // Always the generic label, source LABEL_GENERIC; an empty label (source untouched) for a
    // direction other than 0 and 1 or a port above 15.
    QString portLabel(int *source, int direction, uint8_t port, int wantedSource) const override;
    // By kind; an Input or Output is named by its port's best label, or for the device by its port
    // group ("FROM MIDI", "TO USB", "FROM VIRT"; "?" for a port above 15).
    QString pipeShortName(const pipe_t &pipe, bool forDevice) const override;

    // "FROM " or "TO " and the port's letter: A-D within each group of four ports 0-11, E-H for
    // 12-15. Empty for a direction other than 0 and 1 or a port above 15.
    static QString genericPortLabel(int direction, uint8_t port);
};

class SyncedPipeNameProvider : public BasePipeNameProvider
{
public:
    // Neither is owned; the document may be null (no preset names, no set 1 to fall back on).
    SyncedPipeNameProvider(ISync *sync, PipelineModel *document);

    ISync *sync() const { return m_sync; }
    PipelineModel *document() const { return m_document; }
    void setSync(ISync *sync) { m_sync = sync; }
    void setDocument(PipelineModel *document) { m_document = document; }

    // By the wanted source: LABEL_NONE empty; LABEL_DEVICE_DEFAULT the hub's default name while in
    // sync, else the document's set 1; LABEL_PRESET the document's set 0; LABEL_BEST_AVAILABLE and
    // LABEL_DEFAULT_OR_GENERIC the first non-empty of their sequence; anything else the generic
    // label. The source says which name answered (LABEL_NONE for an empty answer).
    QString portLabel(int *source, int direction, uint8_t port, int wantedSource) const override;

private:
    ISync *m_sync;
    PipelineModel *m_document;
};
