# zentrel-mcp's outside input: the AI client's lines through the read loop and dispatch, and the
# editor's answers through the editor client and the tool calls (against a fake editor on
# 127.0.0.1), resource URIs through the checks and template parsers, and the client's answers to
# the device prompts with the editor's connect answers.
if(TARGET mcp)
    zt_add_fuzzer(mcpstdio mcpstdio_fuzz.cpp mcp)
    zt_add_fuzzer(editoranswer editoranswer_fuzz.cpp mcp PkgConfig::MCP_CPPHTTPLIB)
    zt_add_fuzzer(mcpresources mcpresources_fuzz.cpp mcp PkgConfig::MCP_CPPHTTPLIB)
    zt_add_fuzzer(mcpelicitation mcpelicitation_fuzz.cpp mcp PkgConfig::MCP_CPPHTTPLIB)
endif()
