zt_add_fuzzer(eventstore eventstore_fuzz.cpp monitor Qt5::Test)
