# The discovery file read by zentrel-mcp and zentrel-seerix, pipe addresses from AI clients, the
# report of zentrel-mcp-config that the editor reads, every request of the loopback interface
# through its route layer, the bodies of the preset patch on a small document, and the bodies of
# set-port-names and of the connect target's choice (tests/fuzz/corpus/<name> hold seeds).
if(TARGET localapi_shared)
    zt_add_fuzzer(discoveryfile discoveryfile_fuzz.cpp localapi_shared)
    zt_add_fuzzer(pipeaddress pipeaddress_fuzz.cpp localapi_shared)
endif()
if(TARGET localapi)
    zt_add_fuzzer(mcptoolreport mcptoolreport_fuzz.cpp localapi)
    zt_add_fuzzer(localapiroutes localapiroutes_fuzz.cpp localapi)
    zt_add_fuzzer(presetpatch presetpatch_fuzz.cpp localapi)
    # The recording hub of the document tests, compiled in (the test support is not configured here).
    zt_add_fuzzer(portnamesconnect portnamesconnect_fuzz.cpp localapi)
    target_sources(fuzz_portnamesconnect PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/document/recordingsync.cpp)
    target_include_directories(fuzz_portnamesconnect PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/document)
endif()
