# Preset JSON import, replacement and equivalence check over any text, into a document that holds
# a preset (tests/fuzz/corpus/presetjsonimport holds seeds).
zt_add_fuzzer(presetjsonimport presetjsonimport_fuzz.cpp document)
