zt_add_fuzzer(kindedit kindedit_fuzz.cpp pipes)
