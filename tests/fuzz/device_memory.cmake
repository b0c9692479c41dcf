# The memory export and import against a simulated hub whose memory and answers come from the
# fuzz input.
if(NOT TARGET zt_simhub)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/simhub ${CMAKE_BINARY_DIR}/tests/support/simhub)
endif()
zt_add_fuzzer(hubmemory hubmemory_fuzz.cpp zt_simhub device)
