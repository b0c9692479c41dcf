zt_add_fuzzer(pipekinds pipekinds_fuzz.cpp pipes)
