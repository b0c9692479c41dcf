#pragma once

// One microtuning slot of a hub: a name and the pitch deviations in cents. The hub mirror keeps
// the connected hub's slots in this form and the window hands them out through ILiveDeviceInfo.

#include <QString>

#include <vector>

struct Microtuning
{
    QString description;      // the slot's name (the Scala description line)
    std::vector<float> values; // cents, in file order

    // No name and no values: the slot shows as "None".
    bool isEmpty() const { return description.isEmpty() && values.empty(); }

    bool operator==(const Microtuning &other) const = default;
};
