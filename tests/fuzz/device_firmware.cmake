# The firmware image header of untrusted files, and the hub mirror flashing a bootloader whose
# answers (flash layout included) come from the fuzz input.
zt_add_fuzzer(firmwareheader firmwareheader_fuzz.cpp device)
zt_add_fuzzer(firmwareflash firmwareflash_fuzz.cpp device)
