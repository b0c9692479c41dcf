# The telemetry upload: the stream packer over stored rows read back (any key and event sizes,
# empty rows), and the collector's answers to a post.
if(TARGET telemetry)
    zt_add_fuzzer(telemetrystream telemetrystream_fuzz.cpp telemetry)
    target_include_directories(fuzz_telemetrystream PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    zt_add_fuzzer(telemetryanswer telemetryanswer_fuzz.cpp telemetry)
endif()
