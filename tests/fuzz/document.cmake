zt_add_fuzzer(annotations annotations_fuzz.cpp document)
zt_add_fuzzer(presetstream presetstream_fuzz.cpp document)
