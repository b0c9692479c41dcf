# The news document: any bytes as a downloaded document, and any bytes as an unsigned document
# signed at run time with a per-process test key, so that JSON, schema and readers are reached;
# the signature verifier with any key and signature bytes; the What's New changelog builder and
# its marker filter, and version comparison.
if(TARGET telemetry)
    if(NOT TARGET zt_newssigner)
        add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/news ${CMAKE_BINARY_DIR}/tests/support/news)
    endif()
    zt_rapidjson_sources(newsdocument_fuzz.cpp whatsnew_fuzz.cpp)
    zt_add_fuzzer(newsdocument newsdocument_fuzz.cpp telemetry zt_newssigner)
    zt_add_fuzzer(newssignature newssignature_fuzz.cpp telemetry zt_newssigner)
    zt_add_fuzzer(whatsnew whatsnew_fuzz.cpp telemetry)
endif()
