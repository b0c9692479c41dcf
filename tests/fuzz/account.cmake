# The account's readers of outside input: URLs through the diagnostics log's endpoint redaction,
# strict JSON, base64url, access and ID tokens with their key sets, sealed blobs, and the account
# database's rows (through the snapshot read, the Seerix context loader and a commit carrying a
# Seerix bootstrap, with the tests' in-memory keyring).
if(TARGET account)
    zt_add_fuzzer(accountendpoint accountendpoint_fuzz.cpp account)
    zt_add_fuzzer(accountjson accountjson_fuzz.cpp account)
    zt_add_fuzzer(accountbase64 accountbase64_fuzz.cpp account)
    zt_add_fuzzer(accountjwt accountjwt_fuzz.cpp account)
    zt_add_fuzzer(accountseal accountseal_fuzz.cpp account)
    zt_add_fuzzer(accountstore accountstore_fuzz.cpp account)
    target_sources(fuzz_accountstore PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/memorysecretstore.cpp)
    target_include_directories(fuzz_accountstore PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
