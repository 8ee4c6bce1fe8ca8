#!/usr/bin/env bash
# Signing in through the real login page against the development session server: a wrong
# password is refused and the form can be used again; the right one saves the token, the page
# says so, and the engine's page replaces the form once the engine announces itself.
source "$(dirname "$0")/lib.sh"

/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  e2e_fail "python3-gi and gir1.2-atspi-2.0 are needed (scripts/install-deps)"

e2e_start_x
# The page's text is read through the accessibility bus, on the harness's D-Bus session.
unset NO_AT_BRIDGE
e2e_engine_layout

# The engine waits for a gate file before it starts serving and announces itself, so the
# login page's success text can be read before the engine's page replaces it.
e2e_gate_engine

email=dev@zevo.local
password="clave-$RANDOM$RANDOM"
token="token-e2e-$RANDOM$RANDOM"
e2e_session_server "$email" "$password" "$token"
export ZEVO_BASE_URL="$E2E_SESSION_SERVER/anthropic/"

# The page's text as assistive technology reads it.
page_text() { timeout 20 /usr/bin/python3 "$(dirname "$0")/page_text.py" zevo-veda 2>/dev/null || true; }
page_shows() { page_text | grep -qF -- "$1"; }
e2e_wait_page_text() {
  e2e_wait_until "${2:-20}" page_shows "$1" || e2e_fail "the page did not show \"$1\"; it shows: $(page_text | tr '\n' '|')"
}

e2e_start_app
e2e_wait_window
e2e_wait_login_page
e2e_focus

# A wrong password: the server's 401 becomes the page's message, and the button works again.
e2e_type "$email"
e2e_key Tab
e2e_type "wrong-$password"
e2e_key Return
e2e_wait_file "$E2E_TMP/session.log" "POST /api/session -> 401"
e2e_wait_page_text "Correo o contraseña incorrectos."
[ ! -e "$E2E_DATA_DIR/token.txt" ] || e2e_fail "a refused sign-in wrote token.txt"

# The right password, typed over the wrong one in the same form and submitted again (a button
# left disabled would block it).
e2e_focus
e2e_key ctrl+a
e2e_type "$password"
e2e_key Return
e2e_wait_file "$E2E_TMP/session.log" "POST /api/session -> 200"
e2e_wait_page_text "Sesión iniciada. Preparando el entorno…"
e2e_wait_until 10 test -f "$E2E_DATA_DIR/token.txt" || e2e_fail "token.txt was not written"
[ "$(cat "$E2E_DATA_DIR/token.txt")" = "$token" ] || e2e_fail "token.txt holds: $(cat "$E2E_DATA_DIR/token.txt")"
[ "$(stat -c %a "$E2E_DATA_DIR/token.txt")" = 600 ] || e2e_fail "token.txt is readable by others"

# Let the engine announce itself: its page takes the window's place.
touch "$E2E_ENGINE_GATE"
e2e_wait_log '[motor] engine: token present'
e2e_wait_log '[motor] page: loaded'
e2e_wait_page_text "Motor local"
if page_shows "Contraseña"; then e2e_fail "the login form is still shown"; fi

# Neither the password nor the token was printed by the program.
if grep -qF -e "$password" -e "$token" "$E2E_LOG" "$E2E_OUT"; then e2e_fail "a secret was printed"; fi

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
