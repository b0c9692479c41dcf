zt_add_fuzzer(midistream midistream_fuzz.cpp pipecore)
