#!/usr/bin/env bash
# Started with standard input, output or error closed (as some launchers do), the program puts
# the null device in its place before anything else takes that number: the window opens, the
# display connection is not among the standard streams, and closing the window ends the program
# with code 0 and no panic report.
source "$(dirname "$0")/lib.sh"

e2e_start_x
for stream in 0 1 2; do
  E2E_CLOSED_STREAM=$stream e2e_start_app
  e2e_wait_window
  target=$(readlink "/proc/$E2E_APP_PID/fd/$stream") || true
  [ "$target" = /dev/null ] || e2e_fail "stream $stream closed at start is now \"$target\", expected /dev/null"
  e2e_close
  e2e_wait_exit
  [ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "stream $stream closed: exit code $E2E_EXIT_CODE"
  [ ! -e "$E2E_TMP/tmp/zevo-error.log" ] || e2e_fail "stream $stream closed: a panic report was written: $(cat "$E2E_TMP/tmp/zevo-error.log")"
  e2e_log "stream $stream closed: window shown, ended with code 0"
done
e2e_pass
