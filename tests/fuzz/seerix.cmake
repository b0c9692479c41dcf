# The stdio bridge's outside input: the AI client's lines (validation and the loop's front), the
# upstream's event streams and bodies (without a socket), and the upstream URL of its options.
if(TARGET seerix_stdio_bridge)
    zt_add_fuzzer(bridgestdio bridgestdio_fuzz.cpp seerix_stdio_bridge)
    zt_add_fuzzer(bridgesse bridgesse_fuzz.cpp seerix_stdio_bridge)
    zt_add_fuzzer(bridgedelivery bridgedelivery_fuzz.cpp seerix_stdio_bridge)
    zt_add_fuzzer(bridgeurl bridgeurl_fuzz.cpp seerix_stdio_bridge)
endif()
# The answer of whatever listens on a loopback port, through the bounded exchange of zentrel-mcp's
# editor calls and zentrel-seerix's renewal, with small bounds chosen by the input.
if(TARGET seerix_stdio_bridge AND TARGET loopbackhttp)
    zt_add_fuzzer(loopbackanswer loopbackanswer_fuzz.cpp seerix_stdio_bridge loopbackhttp PkgConfig::STDIO_BRIDGE_HTTPLIB)
endif()
# The Seerix service's header values: canonical tokens and single headers.
if(TARGET seerix_client)
    zt_add_fuzzer(seerixwire seerixwire_fuzz.cpp seerix_client)
endif()
# The Seerix service's reply heads and error bodies, and the editor's answer to a renewal, over a
# bound account in a temporary folder.
if(TARGET seerix_client)
    zt_add_fuzzer(seerixanswers seerixanswers_fuzz.cpp seerix_client)
    target_sources(fuzz_seerixanswers PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/memorysecretstore.cpp)
    target_include_directories(fuzz_seerixanswers PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
# The AI client's messages through classifyMethod, isRecomputeTool and handleRequest, without an
# account and over a bound one whose upstream is a stand-in in the fuzzer's process.
if(TARGET seerix_client)
    zt_add_fuzzer(seerixrequests seerixrequests_fuzz.cpp seerix_client PkgConfig::STDIO_BRIDGE_HTTPLIB)
    target_sources(fuzz_seerixrequests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/memorysecretstore.cpp)
    target_include_directories(fuzz_seerixrequests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
