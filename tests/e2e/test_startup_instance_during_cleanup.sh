#!/usr/bin/env bash
# Two instances on one profile, the second started while the first is still cleaning it: the
# second says it leaves the cookies and waits for that clean-up to end before its browser opens
# anything, so the first one deletes no cookie database that the second one's browser uses.
# The first instance is paused in the middle of its clean-up (a profile with many files makes
# that walk long enough to catch) and let go once the second one has had its chance to go on.
source "$(dirname "$0")/lib.sh"

profile="$E2E_DATA_DIR/webview2"
lock="$E2E_DATA_DIR/webview2.lock"
kept='[zevo] cookies del navegador interno no borradas: otra instancia está usando el perfil'
mkdir -p "$profile/Default"
(cd "$profile/Default" && seq -f 'entry-%.0f' 1 50000 | xargs touch)
: >"$profile/Default/Cookies"  # an empty database
: >"$lock"
inode=$(stat -c %i "$lock")

# What process $1 does with the lock on the profile, from /proc/locks: "WRITE" or "READ" for a
# lock it holds, "waits" when it waits for one.
lock_state() {
  awk -v pid="$1" -v ino=":$inode" '
    $2 == "->" && $6 == pid && substr($7, length($7) - length(ino) + 1) == ino { print "waits" }
    $2 != "->" && $5 == pid && substr($6, length($6) - length(ino) + 1) == ino { print $4 }
  ' /proc/locks
}
# The cookie database files that processes of group $1 (an instance and its browser) have open,
# as the kernel names them ("… (deleted)" once removed).
open_cookie_files() {
  local pid fd target
  for pid in $(pgrep -g "$1"); do
    for fd in /proc/"$pid"/fd/*; do
      target=$(readlink "$fd" 2>/dev/null) || continue
      case "$target" in */webview2/*Cookies*) printf '%s\n' "$target" ;; esac
    done
  done
}
cleaning() { [ "$(lock_state "$first_pid")" = WRITE ]; }
second_opened() { [ -n "$(open_cookie_files "$second_pid")" ]; }
second_waits_or_opened() { [ "$(lock_state "$second_pid")" = waits ] || second_opened; }
visible_windows() { xdotool search --onlyvisible --name '^ZEVO Veda$' 2>/dev/null || true; }
two_windows() { [ "$(visible_windows | wc -l)" -eq 2 ]; }
window_of() {
  local wid
  for wid in $(visible_windows); do
    [ "$(xdotool getwindowpid "$wid" 2>/dev/null)" != "$1" ] || echo "$wid"
  done
}
# Sets E2E_WID to instance $1's window. A search can miss it while another window is being
# destroyed, so it is asked for again for a while.
has_window() { E2E_WID=$(window_of "$1"); [ -n "$E2E_WID" ]; }

e2e_start_x
# The walk can end before a loaded machine lets this script see it: that start is ended and
# the first instance started afresh, a few times.
for attempt in 1 2 3 4 5; do
  : >"$profile/Default/Cookies"
  E2E_LOG="$E2E_TMP/first.stderr"
  e2e_start_app
  first_pid=$E2E_APP_PID first_log=$E2E_LOG
  e2e_track "$first_pid"
  # Polled without a pause: the walk lasts a fraction of a second.
  deadline=$((SECONDS + 30))
  until cleaning || [ "$(lock_state "$first_pid")" = READ ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the first instance never took the profile's lock for its clean-up"
  done
  if cleaning; then
    kill -STOP "$first_pid"
    cleaning && break
  fi
  e2e_log "the first instance's clean-up ended before it could be paused (attempt $attempt)"
  kill -KILL -- "-$first_pid" 2>/dev/null || true
  { wait "$first_pid"; } 2>/dev/null || true
  [ "$attempt" -lt 5 ] || e2e_fail "the first instance's clean-up always ended before it could be paused"
done

E2E_LOG="$E2E_TMP/second.stderr"
e2e_start_app
second_pid=$E2E_APP_PID
e2e_wait_log "$kept"
e2e_wait_until 40 second_waits_or_opened || e2e_fail "the second instance neither waits nor opens its profile"
opened_while_cleaning=$(open_cookie_files "$second_pid")
kill -CONT "$first_pid"

e2e_wait_until 40 two_windows || e2e_fail "the two instances do not both show a window"
e2e_wait_until 30 second_opened || e2e_fail "the second instance's browser opened no cookie database"
deleted=$(open_cookie_files "$first_pid"; open_cookie_files "$second_pid")
case "$deleted" in *'(deleted)'*) e2e_fail "a browser's cookie database was deleted under it: $deleted" ;; esac
[ -z "$opened_while_cleaning" ] || e2e_fail "the second instance's browser opened $opened_while_cleaning while the first instance was cleaning the profile"
grep -qF '[zevo] cookies del navegador interno borradas (1 archivo(s))' "$first_log" || e2e_fail "the first instance did not clean the profile"
[ "$(lock_state "$first_pid")" = READ ] && [ "$(lock_state "$second_pid")" = READ ] || e2e_fail "the instances do not both hold the profile shared"

for pid in "$second_pid" "$first_pid"; do
  E2E_APP_PID=$pid
  e2e_wait_until 10 has_window "$pid" || e2e_fail "no window of instance $pid"
  e2e_close
  e2e_wait_exit
  [ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "instance $pid ended with code $E2E_EXIT_CODE"
done
e2e_pass
