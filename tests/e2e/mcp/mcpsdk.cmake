# The pinned MCP SDK folder (this folder: package.json and package-lock.json with
# @modelcontextprotocol/sdk and @modelcontextprotocol/server-everything, and the helper modules
# sdk.mjs and stateless-everything.mjs), installed once per build folder into
# ${ZT_MCP_SDK_DIR} (<build>/tests/e2e/mcp) by the CTest entry mcp_sdk_install, the setup of the
# fixture "mcp_sdk". Any test folder includes this file and adds its Node.js tests with
# zt_add_mcp_sdk_test; they run after the install, get the SDK folder as their first argument,
# and are skipped (77) only when node or npm is missing. A failed install fails with npm's output.
include_guard(GLOBAL)

set(ZT_MCP_SDK_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "The pinned MCP SDK folder's sources")
set(ZT_MCP_SDK_DIR ${CMAKE_BINARY_DIR}/tests/e2e/mcp CACHE INTERNAL "The installed MCP SDK folder")

add_test(NAME mcp_sdk_install COMMAND ${ZT_MCP_SDK_SOURCE_DIR}/install-sdk ${ZT_MCP_SDK_SOURCE_DIR} ${ZT_MCP_SDK_DIR})
# A high cost: the install (a download on a fresh machine) starts first, beside the unit tests.
set_tests_properties(mcp_sdk_install PROPERTIES FIXTURES_SETUP mcp_sdk SKIP_RETURN_CODE 77 TIMEOUT 900
    LABELS "e2e" COST 20000)

# zt_add_mcp_sdk_test(<name> <script.mjs> [arguments...]): `node <script> <sdk folder> [arguments...]`
# after the install, labelled e2e and with the calling test folder's name.
function(zt_add_mcp_sdk_test name script)
    add_test(NAME ${name} COMMAND ${ZT_MCP_SDK_SOURCE_DIR}/run-node ${script} ${ZT_MCP_SDK_DIR} ${ARGN})
    file(RELATIVE_PATH label ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" label "${label}")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED mcp_sdk SKIP_RETURN_CODE 77 TIMEOUT 300
        LABELS "e2e;${label}")
endfunction()
