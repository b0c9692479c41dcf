zt_add_fuzzer(ztdfile ztdfile_fuzz.cpp app)
