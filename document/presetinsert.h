#pragma once

// The window's report of an insertion's result code (PipelineModel::insertPreset and
// insertPresetFromStream), shared by every place that inserts a preset: a warning for 1 and 2, an
// error for 3, nothing for 0 and 4. `mappingLimit` is the number of mappings a preset can hold
// (the mapping capacity less the reserved record). GUI thread only; the boxes go through the
// dialog seam.

class QWidget;

void showInsertResult(QWidget *parent, int code, int mappingLimit);
