# The news document: any bytes as a downloaded document, and any bytes as an unsigned document
# signed at run time with a per-process test key, so that JSON, schema and readers are reached;
# the signature verifier with any key and signature bytes; the What's New changelog builder and
# its marker filter, and version comparison.
if(TARGET telemetry)
    if(NOT TARGET zt_newssigner)
        add_subdirectory(${CMAKE_SOURCE_DIR}/tests/support/news ${CMAKE_BINARY_DIR}/tests/support/news)
    endif()
    zt_add_fuzzer(newsdocument newsdocument_fuzz.cpp telemetry zt_newssigner)
    zt_add_fuzzer(newssignature newssignature_fuzz.cpp telemetry zt_newssigner)
    zt_add_fuzzer(whatsnew whatsnew_fuzz.cpp telemetry)
    # RapidJSON 1.1's internal stack adds to its null pointer before its first allocation, which
    # Clang's pointer-overflow check reports on every parse: the target's own parse is compiled
    # without that one check, alone (as the account's strict reader is).
    set_source_files_properties(whatsnew_fuzz.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=pointer-overflow
        SKIP_UNITY_BUILD_INCLUSION ON)
endif()
