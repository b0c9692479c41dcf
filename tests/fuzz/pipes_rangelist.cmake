zt_add_fuzzer(rangelist rangelist_fuzz.cpp pipes)
