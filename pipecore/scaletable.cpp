/*
 * Defines the built-in scale table, the groups that list it in order, and lookups by name and by
 * packed pattern. Each entry is built at compile time by S from its name and three pitch tables. S
 * also packs those tables into 64-bit patterns, so the byte form and packed form come from the
 * same data. The groups hold runs of table indexes, and two static_asserts check that the groups
 * cover the table in order and that every entry is well formed. scale_minor pins one entry for the
 * degree-to-note record check. scale_find_by_pattern lets a stored pattern be traced back to the
 * entry it came from.
 */
#include "pipecore/scaletable.h"

#include <cstring>

namespace {

// A short alias so the table rows line up and the no-value marker stands out from real pitch
// classes.
constexpr uint8_t X = SCALE_NONE;

// Builds one entry from its byte tables; the patterns are packed from the same bytes at
// compile time so the two forms cannot disagree. The degree count is the length of the
// degree-to-note list.
template <size_t NameLen, size_t RemapLen, size_t DegreeLen, size_t NoteLen>
constexpr scale_t S(const char (&name)[NameLen], const uint8_t (&remap)[RemapLen],
                    const uint8_t (&noteToDegree)[DegreeLen], const uint8_t (&degreeToNote)[NoteLen])
{
    // NameLen counts the string literal's terminating null, so a name may have at most 31 visible
    // characters.
    static_assert(NameLen <= 32, "scale name too long");
    static_assert(RemapLen == 12 && DegreeLen == 12, "remap and note-to-degree tables have 12 values");
    // The degree count comes from this list's length, so these bounds also bound degreeCount.
    static_assert(NoteLen >= 5 && NoteLen <= 12, "a scale has 5 to 12 degrees");

    // Value-initialisation zeroes everything first: the name is padded with nulls and degreeToNote
    // slots past NoteLen read 0. degree_to_note_matches_scale depends on that zero padding.
    scale_t s{};
    // Copying NameLen characters includes the terminator.
    for (size_t i = 0; i < NameLen; ++i)
        s.name[i] = name[i];
    for (size_t i = 0; i < 12; ++i) {
        s.remap[i] = remap[i];
        s.noteToDegree[i] = noteToDegree[i];
    }
    for (size_t i = 0; i < NoteLen; ++i)
        s.degreeToNote[i] = degreeToNote[i];
    // The count is taken from the array length, so it cannot drift from the list.
    s.degreeCount = uint32_t(NoteLen);
    // scale_pack_nibbles must be usable in a constant expression for this constexpr builder to
    // compile.
    s.remapPattern = scale_pack_nibbles(s.remap, 12);
    s.noteToDegreePattern = scale_pack_nibbles(s.noteToDegree, 12);
    // Only the real degrees are packed, so a shorter scale packs fewer nibbles than the 12 packed
    // for remap and note-to-degree.
    s.degreeToNotePattern = scale_pack_nibbles(s.degreeToNote, int(NoteLen));
    return s;
}

} // namespace

// The tables are data, not derived by rule: pipes stored with them are recognised by an exact
// pattern compare, so every value (including the irregular ones) must stay as it is.
// Remap and note-to-degree list pitch classes 0-11; degree-to-note lists degrees 0, 1, ...
constexpr scale_table_t scale_table = {
    SCALE_COUNT,
    {
        // Utilities
        S("Chromatic",               {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
        S("Black Keys Only",         {X, 1, X, 3, X, X, 6, X, 8, X, 10, X},  {X, 0, X, 1, X, X, 2, X, 3, X, 4, X},    {1, 3, 6, 8, 10}),
        S("5 White Keys",            {0, X, 2, X, 4, 5, X, 7, X, X, X, X},   {0, X, 1, X, 2, 3, X, 4, X, X, X, X},    {0, 2, 4, 5, 7}),
        S("6 White Keys",            {0, X, 2, X, 4, 5, X, 7, X, 9, X, X},   {0, X, 1, X, 2, 3, X, 4, X, 5, X, X},    {0, 2, 4, 5, 7, 9}),
        S("7 White Keys (Major)",    {0, X, 2, X, 4, 5, X, 7, X, 9, X, 11},  {0, X, 1, X, 2, 3, X, 4, X, 5, X, 6},    {0, 2, 4, 5, 7, 9, 11}),
        S("8 Chromatic Keys",        {0, 1, 2, 3, 4, 5, 6, 7, X, X, X, X},   {0, 1, 2, 3, 4, 5, 6, 7, X, X, X, X},    {0, 1, 2, 3, 4, 5, 6, 7}),
        S("9 Chromatic Keys",        {0, 1, 2, 3, 4, 5, 6, 7, 8, X, X, X},   {0, 1, 2, 3, 4, 5, 6, 7, 8, X, X, X},    {0, 1, 2, 3, 4, 5, 6, 7, 8}),
        // Western Diatonic
        S("Major",                   {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11},  {0, X, 1, X, 2, 3, X, 4, X, 5, X, 6},    {0, 2, 4, 5, 7, 9, 11}),
        S("Minor",                   {0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 10, 10}, {0, X, 1, 2, X, 3, X, 4, 5, 5, 6, 6},    {0, 2, 3, 5, 7, 8, 10}),
        S("Harmonic Major",          {0, 0, 2, 2, 4, 5, 5, 7, 8, 8, 11, 11}, {0, X, 1, X, 2, 3, X, 4, 5, X, X, 6},    {0, 2, 4, 5, 7, 8, 11}),
        S("Harmonic Minor",          {0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 11, 11}, {0, X, 1, 2, X, 3, X, 4, 5, X, X, 6},    {0, 2, 3, 5, 7, 8, 11}),
        S("Jazz/Melodic Minor",      {0, 0, 2, 3, 3, 5, 5, 7, 7, 9, 9, 11},  {0, X, 1, 2, X, 3, X, 4, X, 5, X, 6},    {0, 2, 3, 5, 7, 9, 11}),
        S("Dorian",                  {0, 0, 2, 3, 3, 5, 5, 7, 7, 9, 10, 10}, {0, X, 1, 2, X, 3, X, 4, X, 5, 6, X},    {0, 2, 3, 5, 7, 9, 10}),
        S("Phrygian",                {0, 1, 1, 3, 3, 5, 5, 7, 8, 8, 10, 10}, {0, 1, X, 2, X, 3, X, 4, 5, X, 6, X},    {0, 1, 3, 5, 7, 8, 10}),
        S("Lydian",                  {0, 0, 2, 2, 4, 4, 6, 7, 7, 9, 9, 11},  {0, X, 1, X, 2, X, 3, 4, X, 5, X, 6},    {0, 2, 4, 6, 7, 9, 11}),
        S("Mixolydian",              {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 10, 10}, {0, X, 1, X, 2, 3, X, 4, X, 5, 6, X},    {0, 2, 4, 5, 7, 9, 10}),
        S("Locrian",                 {0, 1, 1, 3, 3, 5, 6, 6, 8, 8, 10, 10}, {0, 1, X, 2, X, 3, 4, X, 5, X, 6, X},    {0, 1, 3, 5, 6, 8, 10}),
        // Pentatonic & Blues
        S("Major Pentatonic",        {0, 0, 2, 2, 4, 4, 7, 7, 7, 9, 9, 9},   {0, X, 1, X, 2, X, X, 3, X, 4, X, X},    {0, 2, 4, 7, 9}),
        S("Minor Pentatonic",        {0, 0, 3, 3, 3, 5, 5, 7, 7, 10, 10, 10}, {0, X, X, 1, X, 2, X, 3, X, X, 4, X},   {0, 3, 5, 7, 10}),
        S("Suspended Pentatonic",    {0, 0, 2, 2, 5, 5, 5, 7, 7, 10, 10, 10}, {0, X, 1, X, X, 2, X, 3, X, X, 4, X},   {0, 2, 5, 7, 10}),
        S("Blues Hexatonic",         {0, 0, 3, 3, 5, 6, 7, 7, 7, 10, 10, 10}, {0, X, X, 1, X, 2, 3, 4, X, X, 5, X},   {0, 3, 5, 6, 7, 10}),
        S("Blues Seven-Note",        {0, 0, 2, 3, 3, 5, 6, 7, 7, 10, 10, 10}, {0, X, 1, 2, X, 3, 4, 5, X, X, 6, X},   {0, 2, 3, 5, 6, 7, 10}),
        S("Blues Nine-Note",         {0, 0, 2, 3, 3, 5, 6, 7, 7, 9, 10, 11}, {0, X, 1, 2, X, 3, 4, 5, X, 6, 7, 8},    {0, 2, 3, 5, 6, 7, 9, 10, 11}),
        S("Boogie-Woogie",           {0, 0, 2, 3, 4, 5, 5, 7, 7, 9, 10, 11}, {0, X, 1, 2, 3, 4, X, 5, X, 6, 7, 8},    {0, 2, 3, 4, 5, 7, 9, 10, 11}),
        // Jazz & Bebop
        S("Altered",                 {0, 1, 1, 3, 4, 4, 6, 6, 8, 8, 10, 10}, {0, 1, X, 2, 3, X, 4, X, 5, X, 6, X},    {0, 1, 3, 4, 6, 8, 10}),
        S("Bebop Dominant",          {0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 10, 11}, {0, X, 1, X, 2, 3, X, 4, X, 5, 6, 7},    {0, 2, 4, 5, 7, 9, 10, 11}),
        S("Bebop Major",             {0, 0, 2, 2, 4, 5, 5, 7, 8, 9, 9, 11},  {0, X, 1, X, 2, 3, X, 4, 5, 6, X, 7},    {0, 2, 4, 5, 7, 8, 9, 11}),
        S("Bebop Minor",             {0, 0, 2, 3, 3, 5, 5, 7, 8, 9, 9, 11},  {0, X, 1, 2, X, 3, X, 4, 5, 6, X, 7},    {0, 2, 3, 5, 7, 8, 9, 11}),
        S("Bebop Dorian",            {0, 0, 2, 3, 4, 5, 5, 7, 7, 9, 10, 10}, {0, X, 1, 2, 3, 4, X, 5, X, 6, 7, X},    {0, 2, 3, 4, 5, 7, 9, 10}),
        S("Diminished (H-W)",        {0, 1, 1, 3, 4, 4, 6, 7, 7, 9, 10, 10}, {0, 1, X, 2, 3, X, 4, 5, X, 6, 7, X},    {0, 1, 3, 4, 6, 7, 9, 10}),
        S("Diminished (W-H)",        {0, 0, 2, 3, 3, 5, 6, 6, 8, 9, 9, 11},  {0, X, 1, 2, X, 3, 4, X, 5, 6, X, 7},    {0, 2, 3, 5, 6, 8, 9, 11}),
        S("Lydian Dominant",         {0, 0, 2, 2, 4, 4, 6, 7, 7, 9, 10, 10}, {0, X, 1, X, 2, X, 3, 4, X, 5, 6, X},    {0, 2, 4, 6, 7, 9, 10}),
        S("Whole-Tone",              {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10}, {0, X, 1, X, 2, X, 3, X, 4, X, 5, X},    {0, 2, 4, 6, 8, 10}),
        S("Augmented",               {0, 0, 3, 3, 4, 4, 7, 7, 8, 8, 11, 11}, {0, X, X, 1, 2, X, X, 3, 4, X, X, 5},    {0, 3, 4, 7, 8, 11}),
        // European
        S("Enigmatic",               {0, 1, 1, 4, 4, 6, 6, 8, 8, 10, 10, 11}, {0, 1, X, X, 2, X, 3, X, 4, X, 5, 6},   {0, 1, 4, 6, 8, 10, 11}),
        S("Gypsy",                   {0, 0, 2, 3, 3, 6, 6, 7, 8, 8, 10, 10}, {0, X, 1, 2, X, X, 3, 4, 5, X, 6, X},    {0, 2, 3, 6, 7, 8, 10}),
        S("Hungarian Major",         {0, 0, 3, 3, 4, 6, 6, 7, 7, 9, 10, 10}, {0, X, 1, 2, X, X, 3, 4, X, 5, 6, X},    {0, 2, 3, 6, 7, 9, 10}),
        S("Hungarian Minor",         {0, 0, 2, 3, 3, 6, 6, 7, 8, 8, 11, 11}, {0, X, 1, 2, X, X, 3, 4, 5, X, X, 6},    {0, 2, 3, 6, 7, 8, 11}),
        S("Leading Whole-Tone",      {0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 11}, {0, X, 1, X, 2, X, 3, X, 4, X, 5, 6},    {0, 2, 4, 6, 8, 10, 11}),
        S("Mystic",                  {0, 0, 2, 2, 4, 6, 6, 7, 7, 10, 10, 10}, {0, X, 1, X, 2, X, 3, 4, X, X, 5, X},   {0, 2, 4, 6, 7, 10}),
        S("Neapolitan Dorian",       {0, 1, 1, 3, 3, 5, 5, 7, 7, 9, 10, 10}, {0, 1, X, 2, X, 3, X, 4, X, 5, 6, X},    {0, 1, 3, 5, 7, 9, 10}),
        S("Neapolitan Major",        {0, 1, 1, 4, 4, 5, 5, 7, 7, 9, 9, 11},  {0, 1, X, 2, 3, X, X, 4, X, 5, X, 6},    {0, 1, 3, 4, 7, 9, 11}),
        S("Neapolitan Minor",        {0, 1, 1, 3, 3, 5, 5, 7, 8, 8, 11, 11}, {0, 1, X, 2, X, 3, X, 4, 5, X, X, 6},    {0, 1, 3, 5, 7, 8, 11}),
        S("Neapolitan Mixolydian",   {0, 1, 1, 4, 4, 5, 5, 7, 7, 9, 10, 10}, {0, 1, X, X, 2, 3, X, 4, X, 5, 6, X},    {0, 1, 4, 5, 7, 9, 10}),
        S("Prometheus",              {0, 0, 2, 2, 4, 4, 6, 6, 9, 9, 10, 10}, {0, X, 1, X, 2, X, 3, X, X, 4, 5, X},    {0, 2, 4, 6, 9, 10}),
        // Middle East & Mediterranean
        S("Algerian",                {0, 0, 2, 3, 3, 5, 6, 7, 8, 8, 11, 11}, {0, X, 1, 2, X, 3, 4, 5, 6, X, X, 7},    {0, 2, 3, 5, 6, 7, 8, 11}),
        S("Arabian",                 {0, 0, 2, 2, 4, 5, 6, 6, 8, 8, 10, 10}, {0, X, 1, X, 2, 3, 4, X, 5, X, 6, X},    {0, 2, 4, 5, 6, 8, 10}),
        S("Egyptian",                {0, 1, 1, 4, 4, 5, 5, 7, 8, 8, 11, 11}, {0, 1, X, X, 2, 3, X, 4, 5, X, X, 6},    {0, 1, 4, 5, 7, 8, 11}),
        S("Egyptian Pentatonic",     {0, 1, 1, 1, 5, 5, 7, 7, 8, 8, 8, 8},   {0, 1, X, X, X, 2, X, 3, 4, X, X, X},    {0, 1, 5, 7, 8}),
        S("Minor Locrian",           {0, 0, 2, 3, 3, 5, 6, 6, 8, 8, 10, 10}, {0, X, 1, 2, X, 3, 4, X, 5, X, 6, X},    {0, 2, 3, 5, 6, 8, 10}),
        S("Oriental",                {0, 1, 1, 4, 4, 5, 6, 6, 9, 9, 10, 10}, {0, 1, X, X, 2, 3, 4, X, X, 5, 6, X},    {0, 1, 4, 5, 6, 9, 10}),
        S("Persian",                 {0, 1, 1, 4, 4, 5, 6, 6, 8, 8, 11, 11}, {0, 1, X, X, 2, 3, 4, X, 5, X, X, 6},    {0, 1, 4, 5, 6, 8, 11}),
        S("Phrygian Dominant",       {0, 1, 1, 4, 4, 5, 5, 7, 8, 8, 10, 10}, {0, 1, X, X, 2, 3, X, 4, 5, X, 6, X},    {0, 1, 4, 5, 7, 8, 10}),
        S("Saba",                    {0, 1, 1, 3, 3, 6, 6, 7, 8, 8, 10, 10}, {0, 1, X, 2, X, X, 3, 4, 5, X, 6, X},    {0, 1, 3, 6, 7, 8, 10}),
        S("Syrian",                  {0, 1, 1, 4, 4, 5, 5, 8, 8, 8, 11, 11}, {0, 1, X, X, 2, 3, X, X, 4, X, X, 5},    {0, 1, 4, 5, 8, 11}),
        // East & South Asian
        S("Akebono Pentatonic",      {0, 0, 2, 3, 3, 3, 7, 7, 7, 9, 9, 9},   {0, X, 1, 2, X, X, X, 3, X, 4, X, X},    {0, 2, 3, 7, 9}),
        S("Chinese",                 {0, 0, 0, 4, 4, 4, 6, 7, 7, 7, 11, 11}, {0, X, X, X, 1, X, 2, 3, X, X, X, 4},    {0, 4, 6, 7, 11}),
        S("Hirajoshi Pentatonic",    {0, 0, 2, 3, 3, 3, 7, 7, 8, 8, 8, 8},   {0, X, 1, 2, X, X, X, 3, 4, X, X, X},    {0, 2, 3, 7, 8}),
        S("Iwato Pentatonic",        {0, 1, 1, 1, 5, 5, 6, 6, 6, 10, 10, 10}, {0, 1, X, X, X, 2, 3, X, X, X, 4, X},   {0, 1, 5, 6, 10}),
        S("Kokinjoshi Pentatonic",   {0, 1, 1, 1, 1, 5, 5, 7, 7, 10, 10, 10}, {0, 1, X, X, X, 2, X, 3, X, X, 4, X},   {0, 1, 5, 7, 10}),
        S("Pelog Pentatonic",        {0, 1, 1, 3, 3, 3, 7, 7, 8, 8, 8, 8},   {0, 1, X, 2, X, X, X, 3, 4, X, X, X},    {0, 1, 3, 7, 8}),
        S("Yo",                      {0, 0, 2, 2, 5, 5, 5, 7, 7, 9, 9, 9},   {0, X, 1, X, X, 2, X, 3, X, 4, X, X},    {0, 2, 5, 7, 9}),
        S("Mela Kosalam",            {0, 0, 3, 3, 4, 6, 6, 7, 7, 9, 9, 11},  {0, X, 1, 2, X, X, 3, 4, X, 5, X, 6},    {0, 2, 3, 6, 7, 9, 11}),
        S("Mela Ramapriya",          {0, 1, 1, 3, 3, 6, 6, 7, 7, 9, 10, 10}, {0, 1, X, 2, X, X, 3, 4, X, 5, 6, X},    {0, 1, 3, 6, 7, 9, 10}),
        S("Mela Rhisabhapriya",      {0, 0, 2, 2, 4, 6, 6, 7, 8, 8, 10, 10}, {0, X, 1, X, 2, X, 3, 4, 5, X, 6, X},    {0, 2, 4, 6, 7, 8, 10}),
    },
};

namespace {

// Index runs into scale_table, one per heading in the table. The sizes 7, 10, 7, 10, 11, 10, 10
// add to 65. Adding or moving a scale means renumbering every later run, and the static_assert
// below fails until the runs again cover the table exactly.
constexpr uint32_t kUtilities[] = {0, 1, 2, 3, 4, 5, 6};
constexpr uint32_t kWesternDiatonic[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t kPentatonicBlues[] = {17, 18, 19, 20, 21, 22, 23};
constexpr uint32_t kJazzBebop[] = {24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
constexpr uint32_t kEuropean[] = {34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};
constexpr uint32_t kMiddleEast[] = {45, 46, 47, 48, 49, 50, 51, 52, 53, 54};
constexpr uint32_t kEastSouthAsian[] = {55, 56, 57, 58, 59, 60, 61, 62, 63, 64};

// Takes the array by reference so the count is its real length. The group keeps a pointer to the
// static array, not a copy.
template <size_t N>
constexpr scale_group_t G(const char *name, const uint32_t (&entries)[N])
{
    return {name, entries, uint32_t(N)};
}

} // namespace

// Group order must follow table order; groupsCoverTableInOrder checks this.
constexpr scale_groups_t scale_groups = {
    SCALE_GROUP_COUNT,
    {
        G("Utilities", kUtilities),
        G("Western Diatonic", kWesternDiatonic),
        G("Pentatonic & Blues", kPentatonicBlues),
        G("Jazz & Bebop", kJazzBebop),
        G("European", kEuropean),
        G("Middle East & Mediterranean", kMiddleEast),
        G("East & South Asian", kEastSouthAsian),
    },
};

namespace {

// Every entry sits in exactly one group, and the groups walk the table in order.
constexpr bool groupsCoverTableInOrder()
{
    // Walks all groups as one sequence and requires the indexes to run 0, 1, 2, … with no gap or
    // repeat, ending at SCALE_COUNT. Both a misplaced index and a wrong total fail the build.
    uint32_t next = 0;
    for (const scale_group_t &g : scale_groups.groups)
        for (uint32_t i = 0; i < g.count; ++i)
            if (g.entries[i] != next++)
                return false;
    return next == SCALE_COUNT;
}
static_assert(groupsCoverTableInOrder());

// This checks at compile time what the table must satisfy: a non-empty name with room for its
// terminator, 5-12 degrees, and remap values that are a pitch class 0-11 or the no-value marker.
constexpr bool entriesWellFormed()
{
    for (const scale_t &s : scale_table.entries) {
        // The last byte of the name field must be null, so the name stays terminated whatever its
        // length.
        if (s.name[0] == '\0' || s.name[sizeof s.name - 1] != '\0')
            return false;
        if (s.degreeCount < 5 || s.degreeCount > 12)
            return false;
        for (int i = 0; i < 12; ++i)
            if (s.remap[i] > 11 && s.remap[i] != SCALE_NONE)
                return false;
    }
    return true;
}
static_assert(entriesWellFormed());

} // namespace

// Index 8 is the Minor row: 7 Utilities entries, then Major at 7, then Minor. Inserting any scale
// before it shifts this index, and that would make degree_to_note_matches_scale compare against
// the wrong scale.
constexpr const scale_t *scale_minor = &scale_table.entries[8];

// A null name returns null before strcmp is reached. The match is an exact, case-sensitive
// comparison of the whole name, and the first matching entry wins.
const scale_t *scale_find_by_name(const char *name)
{
    if (!name)
        return nullptr;
    for (const scale_t &s : scale_table.entries)
        if (std::strcmp(s.name, name) == 0)
            return &s;
    return nullptr;
}

const scale_t *scale_find_by_pattern(uint64_t pattern, int kind)
{
    // A pointer to member picks which of the three stored patterns to compare, so one loop serves
    // all three kinds.
    uint64_t scale_t::*field = nullptr;
    switch (kind) {
    case SCALE_PATTERN_REMAP:
        field = &scale_t::remapPattern;
        break;
    case SCALE_PATTERN_NOTE_TO_DEGREE:
        field = &scale_t::noteToDegreePattern;
        break;
    case SCALE_PATTERN_DEGREE_TO_NOTE:
        field = &scale_t::degreeToNotePattern;
        break;
    // An unknown kind returns null without searching.
    default:
        return nullptr;
    }
    // The first match wins and several entries can share a pattern. The note-to-degree and
    // degree-to-note tables of 7 White Keys (Major) equal those of Major, so those two kinds
    // return entry 4, never 7.
    for (const scale_t &s : scale_table.entries)
        if (s.*field == pattern)
            return &s;
    return nullptr;
}

// Nibble i is read from bits 4i to 4i+3. Positions 16 and up get 0, since a 64-bit pattern holds
// only 16 nibbles. A count of zero or less writes nothing and still returns true. The caller must
// provide count bytes at out.
bool scale_unpack_nibbles(uint8_t *out, int count, uint64_t pattern)
{
    if (!out)
        return false;
    for (int i = 0; i < count; ++i)
        out[i] = i < 16 ? uint8_t((pattern >> (4 * i)) & 0x0F) : 0;
    return true;
}
