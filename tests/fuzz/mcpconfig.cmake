# zentrel-mcp-config's readers of the AI clients' configuration files: the JSON text editor and the TOML
# line editor with their nesting bounds.
if(TARGET mcpconfig)
    zt_add_fuzzer(mcpjsonedit mcpjsonedit_fuzz.cpp mcpconfig)
    zt_add_fuzzer(mcptomllines mcptomllines_fuzz.cpp mcpconfig)
endif()
