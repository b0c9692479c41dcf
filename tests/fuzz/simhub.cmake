# The simulated hub of tests/support/simhub, which fuzz builds do not otherwise configure.
if(NOT TARGET zt_simhub)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/simhub ${CMAKE_BINARY_DIR}/tests/support/simhub)
endif()
zt_add_fuzzer(simhubrequest simhubrequest_fuzz.cpp zt_simhub)
zt_add_fuzzer(simhubcontrol simhubcontrol_fuzz.cpp zt_simhub)
