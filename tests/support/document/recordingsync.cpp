/*
 * Implements the recording ISync. Every interface call except the four port-name and annotation
 * getters appends a text entry to calls and then answers from a public field. The write calls
 * update the stored copies only when writesSucceed is true and return that flag, so a failing hub
 * leaves its copies unchanged. writes() and count() read the log back by name prefix.
 */
#include "recordingsync.h"

namespace {

// Port names live in 32 slots, two groups of 16. A group outside 0–1, or a port of 16 or more, is
// rejected, so group 1 port 15 maps to slot 31 and nothing goes past it.
bool validPort(int group, uint8_t port)
{
    return (group == 0 || group == 1) && port < 16;
}

} // namespace

QStringList RecordingSync::writes() const
{
    QStringList result;
    for (const QString &call : calls) {
        // Only the three hub-writing calls count as writes; readPresetPortNames and the other
        // reads are left out.
        if (call.startsWith(QLatin1String("setDefaultPortNames")) || call.startsWith(QLatin1String("setPresetPortName"))
            || call.startsWith(QLatin1String("writeAnnotations")))
            result.append(call);
    }
    return result;
}

int RecordingSync::count(const QString &name) const
{
    int n = 0;
    for (const QString &call : calls) {
        // Matches a bare entry or one with arguments. count("readPreset") finds "readPreset(3)"
        // but not "readPresetPortNames(3)", because that name differs before the parenthesis.
        if (call == name || call.startsWith(name + QLatin1Char('(')))
            ++n;
    }
    return n;
}

bool RecordingSync::hasCapability(uint32_t mask) const
{
    log(QStringLiteral("hasCapability(%1)").arg(mask));
    // True when any bit of mask is set in capabilities, not only when all of them are.
    return (capabilities & mask) != 0;
}

uint32_t RecordingSync::beginUpdate()
{
    log(QStringLiteral("beginUpdate"));
    return beginUpdateMask;
}

void RecordingSync::endUpdate()
{
    log(QStringLiteral("endUpdate"));
}

bool RecordingSync::isInSync() const
{
    log(QStringLiteral("isInSync"));
    return inSync;
}

uint8_t RecordingSync::currentPreset() const
{
    log(QStringLiteral("currentPreset"));
    return preset;
}

uint32_t RecordingSync::storedPresetMask() const
{
    log(QStringLiteral("storedPresetMask"));
    return storedMask;
}

uint32_t RecordingSync::liveValue(uint8_t pipe, uint32_t index)
{
    log(QStringLiteral("liveValue(%1,%2)").arg(pipe).arg(index));
    return live;
}

QSharedPointer<HeapPipes> RecordingSync::readPreset(uint8_t selector, int32_t *result)
{
    log(QStringLiteral("readPreset(%1)").arg(selector));
    // result may be null; then only the shared preset is returned.
    if (result)
        *result = readResult;
    return presetToRead;
}

QString RecordingSync::presetDescription(uint8_t selector)
{
    log(QStringLiteral("presetDescription(%1)").arg(selector));
    return description;
}

bool RecordingSync::readPresetPortNames(QString names[32], uint8_t selector)
{
    log(QStringLiteral("readPresetPortNames(%1)").arg(selector));
    for (int i = 0; i < 32; ++i)
        names[i] = presetNames[size_t(i)];
    return true;
}

Annotations RecordingSync::readAnnotations(uint8_t selector)
{
    log(QStringLiteral("readAnnotations(%1)").arg(selector));
    return hubAnnotations;
}

bool RecordingSync::setDefaultPortNames(const QString names[32])
{
    log(QStringLiteral("setDefaultPortNames"));
    if (writesSucceed) {
        for (int i = 0; i < 32; ++i)
            defaultNames[size_t(i)] = names[i];
    }
    return writesSucceed;
}

bool RecordingSync::setPresetPortName(int group, uint8_t port, const QString &name)
{
    log(QStringLiteral("setPresetPortName(%1,%2,%3)").arg(group).arg(port).arg(name));
    // An invalid group or port returns false even when writesSucceed is true, and the call is
    // still logged.
    if (!validPort(group, port))
        return false;
    if (writesSucceed)
        presetNames[size_t(group * 16 + port)] = name;
    return writesSucceed;
}

QString RecordingSync::presetPortName(int group, uint8_t port) const
{
    return validPort(group, port) ? presetNames[size_t(group * 16 + port)] : QString();
}

QString RecordingSync::defaultPortName(int group, uint8_t port) const
{
    return validPort(group, port) ? defaultNames[size_t(group * 16 + port)] : QString();
}

void RecordingSync::defaultPortNames(QString names[32]) const
{
    for (int i = 0; i < 32; ++i)
        names[i] = defaultNames[size_t(i)];
}

bool RecordingSync::writeAnnotations(const Annotations &annotations)
{
    log(QStringLiteral("writeAnnotations(%1)").arg(annotations.size()));
    // With writes failing, the hub's comments stay as they were, while the call is still logged.
    if (writesSucceed)
        hubAnnotations = annotations;
    return writesSucceed;
}

Annotations RecordingSync::annotations() const
{
    return hubAnnotations;
}
