# The head of a request as it arrives on a connection of the guarded HTTP server (loopbackhttp): where
# it ends, found at once and piece by piece, the header lines a server ignores taken out of it, the
# fields a server sorts requests by, and where a body in chunks after it ends
# (tests/fuzz/corpus/requesthead holds seeds).
if(TARGET loopbackhttp)
    zt_add_fuzzer(requesthead requesthead_fuzz.cpp loopbackhttp)
endif()
