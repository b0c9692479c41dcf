# The sign-in end to end (e2e_account.py): the editor of zentrel-editor with its account services
# moved to the fake zentrel-fakeaccount (tests/support/account), under Xvfb and the real Secret
# Service (gnome-keyring on a session bus of the run's own), the system browser a script over curl.

# The editor with the account's addresses taken from its command line (accounttesteditor.cpp): a
# test program only, never installed.
add_executable(zentrel-e2e-account-editor accounttesteditor.cpp)
target_link_libraries(zentrel-e2e-account-editor PRIVATE app localapi accountui account)

# Skipped (77) only when xvfb-run, xdotool, dbus-run-session or gnome-keyring-daemon is missing.
add_test(NAME e2e_account
    COMMAND Python3::Interpreter -B ${CMAKE_CURRENT_SOURCE_DIR}/e2e_account.py
        --editor $<TARGET_FILE:zentrel-e2e-account-editor>
        --fake $<TARGET_FILE:zentrel-fakeaccount>
        --browser ${CMAKE_CURRENT_SOURCE_DIR}/account-browser.sh
        --editor-version ${PROJECT_VERSION})
# Under the lock of every end-to-end run; started early, beside the unit tests.
set_tests_properties(e2e_account PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e
    RESOURCE_LOCK e2e COST 9000)
