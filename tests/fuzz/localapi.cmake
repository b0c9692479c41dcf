# The discovery file read by zentrel-mcp and zentrel-seerix, and pipe addresses from AI clients.
if(TARGET localapi_shared)
    zt_add_fuzzer(discoveryfile discoveryfile_fuzz.cpp localapi_shared)
    zt_add_fuzzer(pipeaddress pipeaddress_fuzz.cpp localapi_shared)
endif()
