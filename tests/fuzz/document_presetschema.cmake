# The preset schema check over any bytes (tests/fuzz/corpus/presetschema holds seeds).
zt_add_fuzzer(presetschema presetschema_fuzz.cpp document)
