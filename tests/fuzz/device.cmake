zt_add_fuzzer(serialframe serialframe_fuzz.cpp device)
zt_add_fuzzer(serialportlist serialportlist_fuzz.cpp device)
zt_add_fuzzer(hubcomanswer hubcomanswer_fuzz.cpp device)
zt_add_fuzzer(probedecoder probedecoder_fuzz.cpp device)
# The serial layer's resync under line noise: after a resync the hub's next frame is read whole.
zt_add_fuzzer(serialresync serialresync_fuzz.cpp device)
# The mirror's settings writes, device information, store, load, commit, MIDI learn and probe
# slots against a hub whose answers come from the input.
zt_add_fuzzer(hubrequests hubrequests_fuzz.cpp device)
