zt_add_fuzzer(binding binding_fuzz.cpp pipes)
zt_add_fuzzer(catalogfile catalogfile_fuzz.cpp catalog)
zt_add_fuzzer(catalogrelease catalogrelease_fuzz.cpp catalog)
zt_add_fuzzer(pickerentries pickerentries_fuzz.cpp catalog Qt5::Test)
