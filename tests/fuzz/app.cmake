# Hub memory backup files, the loopback interface's request-body readers, and the window's probe
# slots fed with hub batches and leases in any order.
if(TARGET app)
    zt_add_fuzzer(apijson apijson_fuzz.cpp app)
    zt_add_fuzzer(probeslots probeslots_fuzz.cpp app)
    zt_add_fuzzer(ztdfile ztdfile_fuzz.cpp app)
endif()
