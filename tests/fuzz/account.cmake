# The account's readers of outside input: URLs through the diagnostics log's endpoint redaction,
# strict JSON, base64url, access and ID tokens with their key sets, and sealed blobs.
if(TARGET account)
    zt_add_fuzzer(accountendpoint accountendpoint_fuzz.cpp account)
    zt_add_fuzzer(accountjson accountjson_fuzz.cpp account)
    zt_add_fuzzer(accountbase64 accountbase64_fuzz.cpp account)
    zt_add_fuzzer(accountjwt accountjwt_fuzz.cpp account)
    zt_add_fuzzer(accountseal accountseal_fuzz.cpp account)
endif()
