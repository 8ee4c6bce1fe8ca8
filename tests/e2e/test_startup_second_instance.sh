#!/usr/bin/env bash
# A second instance started while the first runs leaves the browser profile's cookie files,
# which the first one's browser has open, where they are: it says so in one line and otherwise
# starts as usual. Once both have ended, the next start cleans the profile again.
source "$(dirname "$0")/lib.sh"

cookies="$E2E_DATA_DIR/webview2/Default/Cookies"
kept='[zevo] cookies del navegador interno no borradas: otra instancia está usando el perfil'
visible_windows() { xdotool search --onlyvisible --name '^ZEVO Veda$' 2>/dev/null || true; }
two_windows() { [ "$(visible_windows | wc -l)" -eq 2 ]; }

e2e_start_x
e2e_start_app
e2e_wait_window
first_pid=$E2E_APP_PID first_wid=$E2E_WID first_log=$E2E_LOG
e2e_track "$first_pid"
e2e_wait_until 30 test -e "$cookies" || e2e_fail "the first instance's browser made no cookie database"
! e2e_log_has "$kept" || e2e_fail "the first instance found the profile in use"

E2E_LOG="$E2E_TMP/second.stderr"
e2e_start_app
e2e_wait_log "$kept"
e2e_wait_until 40 two_windows || e2e_fail "the second instance shows no window"
E2E_WID=$(visible_windows | grep -vx "$first_wid" | head -n1)
[ -e "$cookies" ] || e2e_fail "the second instance deleted the running instance's cookie database"
! e2e_log_has 'cookies del navegador interno borradas' || e2e_fail "the second instance deleted cookie files"
e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "the second instance ended with code $E2E_EXIT_CODE"

E2E_APP_PID=$first_pid E2E_WID=$first_wid E2E_LOG=$first_log
e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "the first instance ended with code $E2E_EXIT_CODE"

# Nobody holds the profile any more: the next start cleans it.
E2E_LOG="$E2E_TMP/third.stderr"
e2e_start_app
e2e_wait_log '[zevo] cookies del navegador interno borradas ('
! e2e_log_has "$kept" || e2e_fail "the profile was still held after both instances ended"
e2e_wait_window
e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "the third start ended with code $E2E_EXIT_CODE"
e2e_pass
