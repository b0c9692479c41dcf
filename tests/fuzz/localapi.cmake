# The discovery file read by zentrel-mcp and zentrel-seerix, pipe addresses from AI clients, the
# report of zentrel-mcp-config that the editor reads, and every request of the loopback interface
# through its route layer.
if(TARGET localapi_shared)
    zt_add_fuzzer(discoveryfile discoveryfile_fuzz.cpp localapi_shared)
    zt_add_fuzzer(pipeaddress pipeaddress_fuzz.cpp localapi_shared)
endif()
if(TARGET localapi)
    zt_add_fuzzer(mcptoolreport mcptoolreport_fuzz.cpp localapi)
    zt_add_fuzzer(localapiroutes localapiroutes_fuzz.cpp localapi)
endif()
