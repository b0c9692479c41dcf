/*
 * Gives presets value semantics. cloneHeapPipes builds a new HeapPipes of the same size and copies
 * every pipe slot, the 17 pipeline heads and, through copyFrom, the rest of the store's state.
 * Preset's copy constructor and copy assignment use it, so two presets never share one store,
 * while moves still take the pointer over.
 */
#include "device/zentrelmemory.h"

QSharedPointer<HeapPipes> cloneHeapPipes(const HeapPipes &source)
{
    auto copy = QSharedPointer<HeapPipes>::create(source.pipeCount(), source.mappingCount());
    for (uint16_t id = 0; id < source.pipeCount(); ++id)
        *copy->store().slotRecord(pipe_id_t(id)) = source.store().pipe(pipe_id_t(id));
    // Ports 0 through 16, one head each.
    for (uint8_t port = 0; port < 17; ++port)
        copy->store().setPipelineHead(port, source.store().pipelineHead(port), false);
    copy->copyFrom(source);
    return copy;
}

ZentrelMemory::Preset::Preset(const Preset &other)
    : pipes(other.pipes ? cloneHeapPipes(*other.pipes) : nullptr), description(other.description),
      annotations(other.annotations)
{
    for (int i = 0; i < DeviceRecord::PORT_NAME_COUNT; ++i)
        portNames[i] = other.portNames[i];
}

ZentrelMemory::Preset &ZentrelMemory::Preset::operator=(const Preset &other)
{
    // Self-assignment is skipped so the store is not cloned for nothing.
    if (this == &other)
        return *this;
    // A null store stays null instead of being cloned.
    pipes = other.pipes ? cloneHeapPipes(*other.pipes) : nullptr;
    description = other.description;
    for (int i = 0; i < DeviceRecord::PORT_NAME_COUNT; ++i)
        portNames[i] = other.portNames[i];
    annotations = other.annotations;
    return *this;
}
