zt_add_fuzzer(scalafile scalafile_fuzz.cpp views)
zt_add_fuzzer(microtuningtext microtuningtext_fuzz.cpp views)
zt_add_fuzzer(patchdescription patchdescription_fuzz.cpp views)
