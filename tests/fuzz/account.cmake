# The account's readers of outside input: URLs through the diagnostics log's endpoint redaction.
if(TARGET account)
    zt_add_fuzzer(accountendpoint accountendpoint_fuzz.cpp account)
endif()
