# The firmware image header of untrusted files, and the hub mirror flashing a bootloader whose
# answers (flash layout included) come from the fuzz input.
zt_add_fuzzer(firmwareheader firmwareheader_fuzz.cpp device)
zt_add_fuzzer(firmwareflash firmwareflash_fuzz.cpp device)
# The whole firmware update (backup, restart into the bootloader, erase, flash, restart, restore)
# against a simulated hub whose answers the input damages.
if(NOT TARGET zt_simhub)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/simhub ${CMAKE_BINARY_DIR}/tests/support/simhub)
endif()
zt_add_fuzzer(firmwareupdate firmwareupdate_fuzz.cpp zt_simhub device)
