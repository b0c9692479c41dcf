# Hub discovery over ports whose answers come from the fuzz input.
zt_add_fuzzer(hubfinder hubfinder_fuzz.cpp device)
