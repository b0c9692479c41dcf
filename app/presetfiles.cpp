/*
 * Picks the preset format from file names and save-dialog filters, and reads or writes a
 * PipelineModel as preset JSON or as a binary QDataStream. Saving hands the writer a QSaveFile,
 * and only a successful commit replaces the target file.
 */
#include "app/presetfiles.h"

#include "document/pipelinemodel.h"

#include <QDataStream>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

bool hasJsonSuffix(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
}

bool hasJsonFileName(const QString &path)
{
    return path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

QString presetSaveExtension(const QString &selectedFilter, const QString &chosenName)
{
    // A filter naming both patterns, such as the open filter's "*.ztp *.json", counts as JSON only
    // when it contains the full JSON filter text.
    const bool jsonFilter =
        selectedFilter.contains(QLatin1String("JSON Presets (*.json)")) ||
        (selectedFilter.contains(QLatin1String("*.json")) && !selectedFilter.contains(QLatin1String("*.ztp")));
    if (jsonFilter || hasJsonSuffix(chosenName))
        return QStringLiteral(".json");
    return QStringLiteral(".ztp");
}

QString withExtension(const QString &name, const QString &extension)
{
    // The comparison ignores case, so "p.JSON" keeps its name instead of becoming "p.JSON.json".
    if (name.endsWith(extension, Qt::CaseInsensitive))
        return name;
    return name + extension;
}

bool readPresetData(PipelineModel &model, QIODevice &device, bool json, IPipeNameProvider *names,
                    ILiveDeviceInfo *live, QString *error, QStringList *warnings)
{
    if (json)
        return model.importPresetJson(&device, names, live, error, warnings);
    QDataStream stream(&device);
    // The reader's reason when it gives one (a description beyond the limit), else none.
    return model.loadFromStream(stream, error);
}

bool writePresetData(PipelineModel &model, QFileDevice &device, IPipeNameProvider *names, ILiveDeviceInfo *live,
                     QString *error, QStringList *warnings)
{
    if (hasJsonFileName(device.fileName()))
        return model.exportPresetJson(&device, names, live, error, warnings);
    QDataStream stream(&device);
    // Both the model's answer and the stream status must be good, since a failed device write
    // shows only in the status.
    if (model.saveToStream(stream) && stream.status() == QDataStream::Ok)
        return true;
    if (error)
        *error = QStringLiteral("Error when saving preset data.");
    return false;
}

PresetSaveResult saveFileAtomically(const QString &path, const std::function<bool(QFileDevice &, QString *)> &write,
                                    QString *error)
{
    QSaveFile file(path);
    // On an open failure, *error is left as it was.
    if (!file.open(QIODevice::WriteOnly))
        return PresetSaveResult::OpenFailed;
    if (!write(file, error)) {
        // cancelWriting makes the QSaveFile discard the temporary file, so the target keeps its
        // old contents.
        file.cancelWriting();
        return PresetSaveResult::WriteFailed;
    }
    if (!file.commit()) {
        // A commit failure replaces any text the writer left in *error with the save file's own
        // reason.
        if (error)
            *error = file.errorString();
        return PresetSaveResult::WriteFailed;
    }
    return PresetSaveResult::Saved;
}

PresetSaveResult savePresetFile(PipelineModel &model, const QString &path, IPipeNameProvider *names,
                                ILiveDeviceInfo *live, QString *error, QStringList *warnings)
{
    return saveFileAtomically(
        path,
        [&](QFileDevice &device, QString *writeError) {
            return writePresetData(model, device, names, live, writeError, warnings);
        },
        error);
}
