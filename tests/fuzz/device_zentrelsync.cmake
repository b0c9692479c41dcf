# The hub mirror reading a hub whose answers come from the fuzz input.
zt_add_fuzzer(zentrelsync zentrelsync_fuzz.cpp device)
