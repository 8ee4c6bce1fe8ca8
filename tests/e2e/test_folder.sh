#!/usr/bin/env bash
# The folder command end to end: the sample engine's page asks for a folder, the GTK chooser
# opens over the main window with its caption, and the answer reaches the page: a labelled
# folder's path, the refusal for an unlabelled one, null when the user presses Escape.
source "$(dirname "$0")/lib.sh"

CAPTION="Elegí la carpeta de trabajo"
ICACLS="$(dirname "$ZEVO_BIN")/icacls"
[ -x "$ICACLS" ] || e2e_fail "our icacls is not built beside the program: $ICACLS"

# Folders to choose: one labelled by our icacls, one not. Names with a blank and an accent.
LABELLED="$E2E_TMP/trabajo listo ñ"
PLAIN="$E2E_TMP/sin etiqueta"
mkdir -p "$LABELLED" "$PLAIN"
"$ICACLS" "$LABELLED" /setintegritylevel "(OI)(CI)Low" >/dev/null || e2e_fail "icacls could not label $LABELLED"

# A known Documents folder for the refusal's hint.
mkdir -p "$HOME/Documentos"
printf 'XDG_DOCUMENTS_DIR="$HOME/Documentos"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"

# A saved session starts the sample engine at once; its page calls the picker on load.
mkdir -p "$E2E_DATA_DIR"
printf 'token-de-prueba' >"$E2E_DATA_DIR/token.txt"
export ZEVO_BASE_URL="http://127.0.0.1:9"
export ZEVO_ENGINE_QUERY="call=pick"

# Waits for the chooser (default 30 s) and checks it belongs to the main window; sets DIALOG.
find_chooser() {
  DIALOG=$(timeout "${1:-30}" xdotool search --sync --onlyvisible --name "^${CAPTION}\$" 2>/dev/null | head -n1) || true
  [ -n "$DIALOG" ]
}
check_chooser() {
  local owner
  owner=$(xprop -id "$DIALOG" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*' || true)
  [ -n "$owner" ] && [ $((owner)) -eq "$E2E_WID" ] || e2e_fail "the chooser is not owned by the main window ($owner)"
  xprop -id "$DIALOG" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || e2e_fail "the chooser is not modal"
  xdotool windowactivate --sync "$DIALOG" >/dev/null 2>&1 || true
  sleep 0.5
}
wait_chooser() {
  find_chooser 30 || e2e_fail "no chooser titled \"$CAPTION\""
  check_chooser
}

# Types a path into the chooser's location field and accepts it.
choose() {
  e2e_key ctrl+l
  sleep 0.3
  e2e_type "$1"
  sleep 0.3
  e2e_key Return
}

# Presses the page's "Elegir carpeta" button, its first control, and waits for the chooser: a
# click on an empty spot of the page puts the focus back at the document's start, then Tab
# reaches the button. Pressed again if a key got lost while the focus came back from the last
# chooser (while a chooser is open, the page takes no input).
open_chooser_from_button() {
  local size attempt
  for attempt in 1 2 3; do
    sleep 0.5
    e2e_focus
    size=$(e2e_window_size)
    xdotool mousemove --window "$E2E_WID" $((${size%x*} - 30)) $((${size#*x} - 30)) click 1
    sleep 0.3
    e2e_key Tab
    e2e_key space
    if find_chooser 10; then
      check_chooser
      return
    fi
    e2e_log "no chooser after pressing the button (attempt $attempt)"
  done
  e2e_fail "the page's button did not open the chooser"
}

# Counts the page's reports of the picker's outcome.
picks() { grep -c '\[motor\] page: pick -> ' "$E2E_LOG" || true; }

have_picks() { [ "$(picks)" -ge "$1" ]; }
wait_picks() {
  e2e_wait_until 30 have_picks "$1" || e2e_fail "the page did not report pick number $1"
}

e2e_start_x
e2e_start_app
e2e_wait_window
e2e_wait_log '[motor] page: loaded' 60

# 1. Called on load: a labelled folder is accepted and its path reaches the page unchanged.
wait_chooser
choose "$LABELLED"
wait_picks 1
expected=$(node -e 'console.log("[motor] page: pick -> ok: " + JSON.stringify(process.argv[1]))' "$LABELLED")
e2e_log_has "$expected" || e2e_fail "the page did not get the labelled folder's path: wanted $expected"

# 2. From the page's button: an unlabelled folder gets the refusal message.
open_chooser_from_button
choose "$PLAIN"
wait_picks 2
refusal="[motor] page: pick -> rejected: Esa carpeta no está preparada para que el agente escriba (integridad media). Elegí una dentro de $HOME/Documentos/ZEVO Veda o pedí que la etiqueten como administrador con: icacls \"<carpeta>\" /setintegritylevel \"(OI)(CI)Low\"."
e2e_log_has "$refusal" || e2e_fail "the page did not get the refusal message"

# 3. Escape closes the chooser without a folder: null, shown by the page as a plain "ok".
open_chooser_from_button
e2e_key Escape
wait_picks 3
[ "$(grep '\[motor\] page: pick -> ' "$E2E_LOG" | tail -n1)" = "[motor] page: pick -> ok" ] ||
  e2e_fail "Escape did not answer null"

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
