#!/bin/sh
# The system browser of the end-to-end sign-in (e2e_account.py): the editor hands the sign-in page
# to $BROWSER (Qt does so when xdg-open is missing; xdg-open itself honours BROWSER outside a
# desktop session). Like a browser whose user is already signed in, it fetches the page, follows the
# account service's redirect to the editor's loopback callback, which answers only once the sign-in
# has finished, and writes that answer's "Location" (the result page) to $ZT_E2E_BROWSER_LOCATION.
# It appends one line per step to $ZT_E2E_BROWSER_LOG: the step and the HTTP status, never an
# address (the callback's carries the authorization code). Proxies are never used: every address
# is on 127.0.0.1.
#
# Exit status 0 when the Location was written; 1 otherwise.

page=$1
location_file=${ZT_E2E_BROWSER_LOCATION:?}
log=${ZT_E2E_BROWSER_LOG:-/dev/null}

note() {
    printf '%s\n' "$*" >>"$log"
}

note "opened"
# The sign-in page: the account service answers with a redirect to the editor's callback.
answer=$(curl --silent --show-error --noproxy '*' --max-time 60 --output /dev/null \
    --write-out '%{http_code} %{redirect_url}' "$page" 2>>"$log") || { note "page failed"; exit 1; }
status=${answer%% *}
callback=${answer#* }
note "page $status"
case "$status:$callback" in
    302:http://127.0.0.1:*/auth_callback\?*) ;;
    *) note "page gave no redirect to a loopback callback"; exit 1 ;;
esac

# The callback holds the answer until the editor has exchanged the code and registered the
# installation (up to 90 s), then redirects to the result page, which is not fetched.
answer=$(curl --silent --show-error --noproxy '*' --max-time 150 --output /dev/null \
    --write-out '%{http_code} %header{location}' "$callback" 2>>"$log") || { note "callback failed"; exit 1; }
status=${answer%% *}
location=${answer#* }
note "callback $status"
[ "$status" = 303 ] || exit 1
printf '%s\n' "$location" >"$location_file.new" && mv "$location_file.new" "$location_file" || exit 1
note "location written"
