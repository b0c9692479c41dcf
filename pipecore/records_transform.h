#pragma once

// Record of the Transform kind (type 20): matches one message type by channel and data ranges and builds
// an output message whose channel and data bytes come from chosen sources.
//
// The record is five little-endian words at bytes 0, 2, 4, 6, 8:
//   word 0: bits 0-2 outputData2Source, 3-5 outputData1Source, 6-10 outputType, 11-15 inputType
//   word 2: bits 0-1 mode, 2-8 arg2, 9-15 arg1
//   word 4: bit 0 inputData2MatchMode, bit 1 inputData1MatchMode, 2-8 inputData1RangeHigh,
//           9-15 inputData1RangeLow
//   word 6: bit 0 prioritizeRealtime, bit 1 workWithAnyChannel, 2-8 inputData2RangeHigh,
//           9-15 inputData2RangeLow
//   word 8: bits 5-7 outputChannelSource, 8-11 inputChannel, 12-15 channelArg

#include "pipecore/pipe.h"

// Message types, as input and as output.
enum : uint8_t {
    TRANSFORM_TYPE_NOTE_ON = 0,
    TRANSFORM_TYPE_NOTE_OFF = 1,
    TRANSFORM_TYPE_NOTE_ON_AND_OFF = 2,
    TRANSFORM_TYPE_CONTROL_CHANGE = 3,
    TRANSFORM_TYPE_PROGRAM_CHANGE = 4,
    TRANSFORM_TYPE_POLY_AFTERTOUCH = 5,
    TRANSFORM_TYPE_CHANNEL_PRESSURE = 6,
    TRANSFORM_TYPE_PITCH_BEND = 7,
    TRANSFORM_TYPE_START = 8,
    TRANSFORM_TYPE_CONTINUE = 9,
    TRANSFORM_TYPE_STOP = 10,
    TRANSFORM_TYPE_SONG_POSITION = 11,
    TRANSFORM_TYPE_SONG_SELECT = 12,
    TRANSFORM_TYPE_TUNE_REQUEST = 13,
    TRANSFORM_TYPE_CLOCK = 14,
    TRANSFORM_TYPE_ACTIVE_SENSE = 15,
    TRANSFORM_TYPE_RESET = 16,
};
constexpr uint8_t TRANSFORM_TYPE_COUNT = 17;

// Sources of the output channel and data bytes. Channel sources give the channel x 8; the output channel
// is the chosen source's value / 8.
enum : uint8_t {
    TRANSFORM_SOURCE_ARG1 = 0,
    TRANSFORM_SOURCE_ARG2 = 1,
    TRANSFORM_SOURCE_CHANNEL_ARG = 2,
    TRANSFORM_SOURCE_DATA1 = 3,
    TRANSFORM_SOURCE_DATA2 = 4,
    TRANSFORM_SOURCE_INCOMING_CHANNEL = 5,
};
constexpr uint8_t TRANSFORM_SOURCE_COUNT = 6;

enum : uint8_t {
    TRANSFORM_MODE_REPLACE = 0,
    TRANSFORM_MODE_INSERT_BEFORE = 1,
    TRANSFORM_MODE_INSERT_AFTER = 2,
    TRANSFORM_MODE_DROP = 3,
};

// Output message of each type: status byte (channel 0 for channel messages) and USB-MIDI code index.
// Note On & Off as output keeps the incoming note kind when the input type is Note On & Off too.
struct transform_output_format_t
{
    uint8_t status;
    uint8_t codeIndex;
};
constexpr transform_output_format_t transform_output_formats[TRANSFORM_TYPE_COUNT] = {
    {0x90, 0x9}, {0x80, 0x8}, {0x90, 0x9}, {0xB0, 0xB}, {0xC0, 0xC}, {0xA0, 0xA},
    {0xD0, 0xD}, {0xE0, 0xE}, {0xFA, 0xF}, {0xFB, 0xF}, {0xFC, 0xF}, {0xF2, 0x3},
    {0xF3, 0x2}, {0xF6, 0x5}, {0xF8, 0xF}, {0xFE, 0xF}, {0xFF, 0xF},
};

// A data byte range; either order of the bounds selects the values between them.
struct transform_range_t
{
    uint8_t low;
    uint8_t high;

    bool operator==(const transform_range_t &other) const = default;
};

// Every note on is followed by a control change 3 on its channel carrying the note's velocity.
void transform_init(pipe_t *p);

// Types: values above 16 (unsigned compare) store 0.
uint8_t transform_get_input_type(const pipe_t *p);
void transform_set_input_type(pipe_t *p, int type);
uint8_t transform_get_output_type(const pipe_t *p);
void transform_set_output_type(pipe_t *p, int type);

// Sources: values outside 0-5 (signed compare) store 0.
uint8_t transform_get_output_data1_source(const pipe_t *p);
void transform_set_output_data1_source(pipe_t *p, int source);
uint8_t transform_get_output_data2_source(const pipe_t *p);
void transform_set_output_data2_source(pipe_t *p, int source);
uint8_t transform_get_output_channel_source(const pipe_t *p);
void transform_set_output_channel_source(pipe_t *p, int source);

uint8_t transform_get_mode(const pipe_t *p);
void transform_set_mode(pipe_t *p, int mode); // low 2 bits
uint8_t transform_get_arg1(const pipe_t *p);
void transform_set_arg1(pipe_t *p, int arg); // low 7 bits
uint8_t transform_get_arg2(const pipe_t *p);
void transform_set_arg2(pipe_t *p, int arg); // low 7 bits
uint8_t transform_get_input_channel(const pipe_t *p);
void transform_set_input_channel(pipe_t *p, int channel); // low 4 bits
uint8_t transform_get_channel_arg(const pipe_t *p);
void transform_set_channel_arg(pipe_t *p, int channel); // low 4 bits

// Flags: a nonzero low byte of the value stores 1.
bool transform_get_prioritize_realtime(const pipe_t *p);
void transform_set_prioritize_realtime(pipe_t *p, int on);
bool transform_get_work_with_any_channel(const pipe_t *p);
void transform_set_work_with_any_channel(pipe_t *p, int on);
bool transform_get_input_data1_match_mode(const pipe_t *p); // 0 inside the range, 1 outside
void transform_set_input_data1_match_mode(pipe_t *p, int outside);
bool transform_get_input_data2_match_mode(const pipe_t *p);
void transform_set_input_data2_match_mode(pipe_t *p, int outside);

// Ranges: the setters store the low 7 bits of each bound and keep the flags of the word.
transform_range_t transform_get_input_data1_range(const pipe_t *p);
void transform_set_input_data1_range(pipe_t *p, transform_range_t range);
transform_range_t transform_get_input_data2_range(const pipe_t *p);
void transform_set_input_data2_range(pipe_t *p, transform_range_t range);
