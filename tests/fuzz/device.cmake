zt_add_fuzzer(serialframe serialframe_fuzz.cpp device)
zt_add_fuzzer(serialportlist serialportlist_fuzz.cpp device)
