# Hub memory backup files, the loopback interface's request-body readers, the window's probe slots
# fed with hub batches and leases in any order, and the files the user chooses.
if(TARGET app)
    zt_add_fuzzer(apijson apijson_fuzz.cpp app)
    zt_add_fuzzer(probeslots probeslots_fuzz.cpp app)
    zt_add_fuzzer(ztdfile ztdfile_fuzz.cpp app)
    # A user-chosen path of any kind (regular file, named pipe, socket, device, folder, nothing)
    # opened and read as the window's readers do.
    zt_add_fuzzer(userfile userfile_fuzz.cpp app)
endif()
