/*
 * Registers the event meta-types and their equality comparators exactly once; std::call_once makes
 * concurrent first calls wait for that one registration.
 */
#include "uicommon/eventmetatype.h"

#include <mutex>

void registerEventMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<midi_event_t>("midi_event_t");
        qRegisterMetaType<event_t>("event_t");
        qRegisterMetaType<std::vector<event_t>>("std::vector<event_t>");
        QMetaType::registerEqualsComparator<midi_event_t>();
        QMetaType::registerEqualsComparator<event_t>();
    });
}
