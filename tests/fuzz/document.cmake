zt_add_fuzzer(annotations annotations_fuzz.cpp document)
zt_add_fuzzer(presetstream presetstream_fuzz.cpp document)
# A preset file read into a staging document and inserted into an open one (Insert and Append
# from File).
zt_add_fuzzer(presetinsert presetinsert_fuzz.cpp document)
