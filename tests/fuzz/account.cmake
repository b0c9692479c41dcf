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
# The account's service replies: status, headers and body through the transport seam into the
# request and its error record; the issuer's four answers into the token exchange and the profile.
if(TARGET account)
    zt_add_fuzzer(accountreply accountreply_fuzz.cpp account)
    zt_add_fuzzer(accounttokens accounttokens_fuzz.cpp account)
    target_sources(fuzz_accounttokens PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/memorysecretstore.cpp)
    target_include_directories(fuzz_accounttokens PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
# The sign-in callback's query check; the installation's outbox, login outcome and installation
# record through the installation requests over an in-process transport.
if(TARGET account)
    zt_add_fuzzer(authcallback authcallback_fuzz.cpp account)
    zt_add_fuzzer(accountoutbox accountoutbox_fuzz.cpp account)
    target_sources(fuzz_accountoutbox PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/memorysecretstore.cpp)
    target_include_directories(fuzz_accountoutbox PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
# The browser sign-in from a stored state (pending login, pending token request, outbox) sealed
# into a temporary account database, with the services' answers over an in-process transport.
if(TARGET account)
    zt_add_fuzzer(signinstate signinstate_fuzz.cpp account)
    target_sources(fuzz_signinstate PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/memorysecretstore.cpp)
    target_include_directories(fuzz_signinstate PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
# The account service's Seerix credential replies through the credential set-up and renewal.
if(TARGET account)
    zt_add_fuzzer(seerixcredential seerixcredential_fuzz.cpp account)
    target_sources(fuzz_seerixcredential PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/memorysecretstore.cpp)
    target_include_directories(fuzz_seerixcredential PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
