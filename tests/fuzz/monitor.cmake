zt_add_fuzzer(eventstore eventstore_fuzz.cpp monitor Qt5::Test)
zt_add_fuzzer(monitorview monitorview_fuzz.cpp monitor Qt5::Test)
