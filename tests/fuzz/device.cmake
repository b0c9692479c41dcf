zt_add_fuzzer(serialframe serialframe_fuzz.cpp device)
zt_add_fuzzer(serialportlist serialportlist_fuzz.cpp device)
zt_add_fuzzer(hubcomanswer hubcomanswer_fuzz.cpp device)
zt_add_fuzzer(probedecoder probedecoder_fuzz.cpp device)
