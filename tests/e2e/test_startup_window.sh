#!/usr/bin/env bash
# The real program in a real window: it opens "ZEVO Veda" at 1200x800 on the login page,
# announces its data folder, ignores command-line arguments, does not send a form whose e-mail
# is invalid (and does send a valid one), and ends with code 0 when the window is closed.
source "$(dirname "$0")/lib.sh"

# A session server that records every request and refuses every sign-in.
cat >"$E2E_TMP/server.mjs" <<'EOF'
import http from 'node:http';
import fs from 'node:fs';
const log = process.argv[2];
const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (c) => (body += c));
  req.on('end', () => {
    fs.appendFileSync(log, `${req.method} ${req.url} ${body}\n`);
    res.writeHead(401, { 'content-type': 'application/json' });
    res.end('{"error":"unauthorized"}');
  });
});
server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
EOF
requests="$E2E_TMP/requests.log"
: >"$requests"
e2e_bg "$E2E_TMP/server.log" node "$E2E_TMP/server.mjs" "$requests"
e2e_wait_file "$E2E_TMP/server.log" "port " 10
port=$(sed -n 's/^port //p' "$E2E_TMP/server.log")
export ZEVO_BASE_URL="http://127.0.0.1:$port"

e2e_start_x
# Arguments are not read: these must change nothing.
e2e_start_app --help --version "--data-dir=$E2E_TMP/elsewhere"
e2e_wait_window
e2e_wait_log "[zevo] datos: $E2E_DATA_DIR"
[ -d "$E2E_DATA_DIR" ] || e2e_fail "the data folder $E2E_DATA_DIR was not created"
[ ! -e "$E2E_TMP/elsewhere" ] || e2e_fail "a command-line argument was acted on"

size=$(e2e_window_size)
[ "$size" = "1200x800" ] || e2e_fail "window size is $size, expected 1200x800"

e2e_wait_login_page
shots="$ZEVO_BINARY_DIR/e2e-screenshots"
mkdir -p "$shots"
sleep 0.5  # let fonts and the focus ring settle before the picture
e2e_screenshot "$shots/login.png"
e2e_log "login page screenshot: $shots/login.png"

# The page puts the focus in the e-mail field. An address without an at sign: the browser's
# own validation stops the form, so nothing reaches the session server.
e2e_focus
e2e_type "usuario-sin-arroba"
e2e_key Tab
e2e_type "una clave"
e2e_key Return
sleep 2
[ ! -s "$requests" ] || e2e_fail "an invalid e-mail reached the session server: $(cat "$requests")"

# The same form with a well-formed address is sent: the check above was not vacuous.
# (Validation moved the focus back to the e-mail field.)
e2e_key ctrl+a
e2e_type "persona@ejemplo.com"
e2e_key Return
e2e_wait_file "$requests" "POST /api/session" 20
grep -qF '"email":"persona@ejemplo.com"' "$requests" || e2e_fail "unexpected request: $(cat "$requests")"
grep -qF '"password":"una clave"' "$requests" || e2e_fail "the password typed was not sent as typed"
# The password never appears in the program's diagnostics.
! e2e_log_has "una clave" || e2e_fail "the password appeared on standard error"

e2e_close
e2e_wait_exit 20
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "the program ended with code $E2E_EXIT_CODE after the window was closed"
[ ! -e "$E2E_TMP/tmp/zevo-error.log" ] || e2e_fail "a panic report was written: $(cat "$E2E_TMP/tmp/zevo-error.log")"
e2e_pass
