#!/bin/sh
# Runs a program (with its arguments) against a real Secret Service: a session bus of its own
# (dbus-run-session) on which gnome-keyring's secrets component runs, its login collection unlocked
# with a random password, in a private HOME and XDG_RUNTIME_DIR that are removed afterwards. The bus
# and every service it starts see only that environment, so the user's own keyring is never
# touched, and no display, so that the keyring's unlock prompt cannot show. The program finds the
# password in ZT_TEST_KEYRING_PASSWORD and the private folder in ZT_TEST_KEYRING_ROOT.
#
# Exit status: the program's, or 77 (skipped) when dbus-run-session or gnome-keyring-daemon is
# missing.

for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-with-keyring: $tool is missing; the keyring tests are skipped" >&2
        exit 77
    fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/zt-keyring.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$root/home" "$root/run" || exit 1
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL \
    -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$root/home" XDG_RUNTIME_DIR="$root/run" \
    ZT_TEST_KEYRING_PASSWORD="$password" ZT_TEST_KEYRING_ROOT="$root" \
    dbus-run-session -- sh -c '
        printf %s "$ZT_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
        exec "$@"' run-with-keyring "$@" || status=$?
exit "$status"
