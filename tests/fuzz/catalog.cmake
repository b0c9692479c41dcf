zt_add_fuzzer(binding binding_fuzz.cpp pipes)
zt_add_fuzzer(catalogfile catalogfile_fuzz.cpp catalog)
