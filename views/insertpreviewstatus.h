#pragma once

// The insert preview's status line and whether its preset fits into the main one: pipes,
// mappings and comment bytes against what the main preset can still take. Pure functions.

#include <QString>

#include <cstdint>

struct InsertPreviewCounts
{
    int pipes = 0;          // pipes of the previewed preset
    int mappings = 0;       // its mapping records
    int comments = 0;       // its comment rows
    int64_t commentBytes = 0; // bytes its comments need
    int64_t freeCommentBytes = 0; // bytes the main preset's comments may still grow
    int freePipes = 0;
    int freeMappings = 0;
    bool defaultsNotice = false; // a merge changes the main preset's device default names
    bool blocked = false;        // the hub is in bootloader mode
};

struct InsertPreviewStatus
{
    QString text;
    bool fits = false; // pipes, mappings and comment bytes fit and nothing blocks
};

// The plural suffix: empty for exactly one, else "s".
QString pluralSuffix(int64_t n);
InsertPreviewStatus insertPreviewStatus(const InsertPreviewCounts &counts);
