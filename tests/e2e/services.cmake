# The end-to-end run of the editor's outside services (e2e_services.py): the patch browser against
# the patch-sharing service, the update check and the controller catalog update, each a fake on
# 127.0.0.1 with TLS and a CA made at run time.

# The fakes as one process that prints their addresses (servicesfakes.cpp).
find_package(SQLite3 REQUIRED)
add_executable(zentrel-e2e-services servicesfakes.cpp)
target_link_libraries(zentrel-e2e-services PRIVATE zt_fakeloomcrate zt_fakewebhost zt_newssigner document pipecore
    SQLite::SQLite3 Qt5::Core)
target_include_directories(zentrel-e2e-services PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)

# The editor with its service addresses and CA taken from the fakes (servicestesteditor.cpp): a test
# program only, never installed.
add_executable(zentrel-e2e-editor servicestesteditor.cpp)
target_link_libraries(zentrel-e2e-editor PRIVATE app accountui localapi telemetry loomcrate_browser)

add_test(NAME e2e_services
    COMMAND Python3::Interpreter -B ${CMAKE_CURRENT_SOURCE_DIR}/e2e_services.py
        --editor $<TARGET_FILE:zentrel-e2e-editor>
        --services $<TARGET_FILE:zentrel-e2e-services>
        --editor-version ${PROJECT_VERSION})
# Under the lock of every end-to-end run; started early, beside the unit tests.
set_tests_properties(e2e_services PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e
    RESOURCE_LOCK e2e COST 9000)
