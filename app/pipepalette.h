#pragma once

// The pipe palette of the window's Pipes dock as data: its sections in order, each with its
// title and the records of its tiles, each record made by its kind's initialiser with the
// palette's own arguments. The window builds one list of tiles per section from it. Any thread.

#include "pipecore/pipe.h"

#include <QString>

#include <vector>

struct PaletteSection
{
    QString title;
    std::vector<pipe_t> pipes;
};

// "Inputs and Outputs", "Generators", "Filters", "Modifiers", "Tempo".
std::vector<PaletteSection> pipePaletteSections();
