#pragma once

// The preset file rules of the editor window: which files are preset JSON, the extension a saved
// preset gets, and reading and writing a document in either form (preset JSON in a ".json" file,
// the binary preset stream in any other). Saving writes through QSaveFile, so a failed write
// leaves the file that was there untouched. GUI thread (the document is a Qt model).

#include <QString>
#include <QStringList>

#include <functional>

class ILiveDeviceInfo;
class IPipeNameProvider;
class PipelineModel;
class QFileDevice;
class QIODevice;

// Reading: the file's suffix is "json", case-insensitively ("p.JSON" is JSON, "p.json.ztp" is not).
bool hasJsonSuffix(const QString &path);
// Writing: the name ends with ".json", case-insensitively.
bool hasJsonFileName(const QString &path);

// The filters of the preset save dialog and the one it preselects.
inline constexpr const char kPresetSaveFilter[] = "Zentrel Pipelines (*.ztp);;JSON Presets (*.json)";
inline constexpr const char kPresetSaveSelectedFilter[] = "Zentrel Pipelines (*.ztp)";
inline constexpr const char kPresetOpenFilter[] = "Zentrel Presets (*.ztp *.json)";

// The extension a preset saved under `chosenName` gets: ".json" when the dialog's selected filter is
// the JSON one (it names "JSON Presets (*.json)", or "*.json" without "*.ztp") or the chosen name's
// suffix is "json" in any case; ".ztp" otherwise.
QString presetSaveExtension(const QString &selectedFilter, const QString &chosenName);
// `name` with `extension` appended unless it already ends with it (case-insensitively).
QString withExtension(const QString &name, const QString &extension);

// Fills `model` from an open, readable device: preset JSON when `json`, else a binary preset
// stream. False on a damaged file; *error (may be null) then holds the JSON import's reason, or
// the binary reader's one sentence saying why (a description beyond the limit among them). The JSON
// import's product warnings go to *warnings (may be null).
bool readPresetData(PipelineModel &model, QIODevice &device, bool json, IPipeNameProvider *names,
                    ILiveDeviceInfo *live, QString *error, QStringList *warnings);
// Writes `model` to an open, writable file device: preset JSON when the device's file name ends
// with ".json", else a binary preset stream. False with the reason in *error (may be null).
bool writePresetData(PipelineModel &model, QFileDevice &device, IPipeNameProvider *names, ILiveDeviceInfo *live,
                     QString *error, QStringList *warnings);

// How saving a preset file to a path ended.
enum class PresetSaveResult
{
    Saved,
    OpenFailed,  // the file could not be opened for writing; nothing changed on disk
    WriteFailed, // the writer or the commit failed (*error says why); the old file is as it was
};

// Writes `path` through a QSaveFile: `write` fills a temporary file beside it, which replaces the
// file only when `write` answered true; on false its *error (may be null) is passed on.
PresetSaveResult saveFileAtomically(const QString &path, const std::function<bool(QFileDevice &, QString *)> &write,
                                    QString *error);
// saveFileAtomically with writePresetData.
PresetSaveResult savePresetFile(PipelineModel &model, const QString &path, IPipeNameProvider *names,
                                ILiveDeviceInfo *live, QString *error, QStringList *warnings);
