#!/usr/bin/env bash
# A set-up step that cannot create the main window (the browser profile's folder is taken by a
# file) ends the program with code 7 and a panic report that names the window shell's place
# where the failed step became fatal, relative to the repository; no engine is started although
# a session is saved.
source "$(dirname "$0")/lib.sh"

e2e_engine_layout
e2e_save_token
printf 'not a folder' >"$E2E_DATA_DIR/webview2"
export LOCALAPPDATA="$E2E_TMP/localappdata"
report="$LOCALAPPDATA/dev.arudizuz.evevede/zevo-error.log"

e2e_start_x
e2e_start_app
e2e_wait_exit 30
[ "$E2E_EXIT_CODE" = 7 ] || e2e_fail "exit code $E2E_EXIT_CODE, expected 7"
[ -f "$report" ] || e2e_fail "no panic report at $report"
head -n1 "$report" | grep -q '^panicked at webshell/src/gtk/app\.cpp:[0-9][0-9]*:[0-9][0-9]*:$' ||
  e2e_fail "the report does not name the failed set-up step's place: $(cat "$report")"
grep -qF "failed to set up the application: cannot create the browser data folder $E2E_DATA_DIR/webview2/Default: " "$report" ||
  e2e_fail "the report does not name the failure: $(cat "$report")"
! e2e_log_has '[motor]' || e2e_fail "an engine was started"
e2e_pass
