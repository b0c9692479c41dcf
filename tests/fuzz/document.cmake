zt_add_fuzzer(annotations annotations_fuzz.cpp document)
