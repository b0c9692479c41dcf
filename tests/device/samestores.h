/*
 * Compares two HeapPipes field by field and returns a gtest assertion result. The checks run in a
 * fixed order: sizes, pipe records by id, pipeline heads, mapping slots up to capacity, then key
 * heads. The message therefore names the earliest kind of difference found.
 */
#pragma once

// Whether two heaps hold the same pipe and mapping records and heads, byte for byte, naming the
// first difference.

#include "pipecore/heappipes.h"

#include <gtest/gtest.h>

inline ::testing::AssertionResult sameStores(const HeapPipes &a, const HeapPipes &b)
{
    // The later loops take their bounds from a alone, so equal counts and capacities must be
    // settled before b is indexed with them.
    if (a.store().count() != b.store().count() || a.capacity() != b.capacity())
        return ::testing::AssertionFailure() << "capacities differ";
    for (uint16_t id = 0; id < a.store().count(); ++id) {
        if (!(a.store().pipe(pipe_id_t(id)) == b.store().pipe(pipe_id_t(id))))
            return ::testing::AssertionFailure() << "pipe " << id;
    }
    for (uint8_t list = 0; list < PIPE_LIST_COUNT; ++list) {
        if (a.store().pipelineHead(list) != b.store().pipelineHead(list))
            return ::testing::AssertionFailure() << "head " << int(list);
    }
    for (uint16_t index = 0; index < a.capacity(); ++index) {
        mapping_t ma, mb;
        a.mapping(index, &ma);
        b.mapping(index, &mb);
        if (!(ma == mb))
            return ::testing::AssertionFailure() << "mapping " << index;
    }
    for (uint8_t key = 0; key < MAPPING_KEY_COUNT; ++key) {
        // Both start at zero, so a head that keyHead leaves unwritten compares equal instead of
        // reading an indeterminate value.
        uint16_t ha = 0, hb = 0;
        a.keyHead(key, &ha);
        b.keyHead(key, &hb);
        if (ha != hb)
            return ::testing::AssertionFailure() << "key head " << int(key);
    }
    return ::testing::AssertionSuccess();
}
