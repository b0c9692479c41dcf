# The hub mirror's preset read-back, upload and preset data against a simulated hub whose store
# and answers come from the fuzz input.
if(NOT TARGET zt_simhub)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/simhub ${CMAKE_BINARY_DIR}/tests/support/simhub)
endif()
zt_add_fuzzer(hubpreset hubpreset_fuzz.cpp zt_simhub device)
