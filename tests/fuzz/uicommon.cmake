zt_add_fuzzer(markdown markdown_fuzz.cpp uicommon)
