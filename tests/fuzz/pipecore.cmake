zt_add_fuzzer(midistream midistream_fuzz.cpp pipecore)
# The stress run of the hub model (tests/support/enginestress.cpp), its choices taken from the input.
add_library(zt_engine_stress_fuzz STATIC ${CMAKE_SOURCE_DIR}/tests/support/enginestress.cpp)
target_link_libraries(zt_engine_stress_fuzz PUBLIC pipecore)
target_include_directories(zt_engine_stress_fuzz PUBLIC ${CMAKE_SOURCE_DIR}/tests)
zt_add_fuzzer(enginestress enginestress_fuzz.cpp zt_engine_stress_fuzz pipecore)
