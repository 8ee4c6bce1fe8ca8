#!/usr/bin/env bash
# A page that asks for a folder with a 16 MiB caption (more than the X server takes as a window
# title) gets a chooser titled with the caption's first 1,000 characters; Escape answers null,
# the shell stays up, and a later call shows its chooser and is answered too.
source "$(dirname "$0")/lib.sh"

e2e_page_driver
e2e_start_x
e2e_start_app
e2e_wait_window
e2e_wait_login_page

# "Carpeta " and 16 MiB of the two-byte "ñ": its first 1,000 characters are 1,992 bytes.
e2e_page_run ask "
  const title = 'Carpeta ' + 'ñ'.repeat(8 * 1024 * 1024);
  window.long = window.__ZEVO__.core.invoke('zevo_elegir_carpeta', {titulo: title});
  return title.length;" >/dev/null
expected=$(python3 -c 'print("Carpeta " + "ñ" * 992)')

# The chooser is the visible window whose title starts as the caption does.
chooser() { xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n1 || true; }
no_chooser() { [ -z "$(chooser "$1")" ]; }
have_chooser() { [ -n "$(chooser "$1")" ]; }
e2e_wait_until 30 have_chooser "Carpeta ñ" || e2e_fail "no chooser for the long caption"
dialog=$(chooser "Carpeta ñ")
shown=$(xdotool getwindowname "$dialog")
[ "$shown" = "$expected" ] ||
  e2e_fail "the chooser's title is not the caption's first 1,000 characters: ${#shown} characters, ending \"${shown: -20}\""

# Escape, again if it reached the chooser before the focus did.
dismiss() {
  local attempt
  for attempt in 1 2 3 4 5 6; do
    xdotool windowactivate --sync "$(chooser "$1")" >/dev/null 2>&1 || true
    e2e_key Escape
    e2e_wait_until 5 no_chooser "$1" && return
  done
  e2e_fail "the chooser \"$1\" did not close on Escape"
}
dismiss "Carpeta ñ"
[ "$(e2e_page_run long-answer 'return await window.long;')" = null ] ||
  e2e_fail "the long-titled call was not answered with null"
kill -0 "$E2E_APP_PID" 2>/dev/null && [ -z "$(_e2e_zombie "$E2E_APP_PID")" ] || e2e_fail "the shell ended"

e2e_page_run later "
  window.later = window.__ZEVO__.core.invoke('zevo_elegir_carpeta', {titulo: 'Una más'});
  return 'asked';" >/dev/null
e2e_wait_until 30 have_chooser "Una más\$" || e2e_fail "no chooser for the later call"
dismiss "Una más\$"
[ "$(e2e_page_run later-answer 'return await window.later;')" = null ] ||
  e2e_fail "the later call was not answered with null"

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
