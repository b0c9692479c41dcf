zt_add_fuzzer(pipejson pipejson_fuzz.cpp pipes)
