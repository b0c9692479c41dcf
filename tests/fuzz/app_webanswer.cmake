# The download task's reading of HTTP answer heads: redirect targets from Location, the rate-limit
# rule and the 403 log line over any status and headers.
if(TARGET app)
    zt_add_fuzzer(webanswer webanswer_fuzz.cpp app)
endif()
