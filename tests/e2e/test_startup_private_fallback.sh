#!/usr/bin/env bash
# Another user of the machine takes the fallback data folder's name in the shared temporary
# folder first, with a server address and a session token in it, while the primary data folder
# cannot be made: the real program does not use that folder (one line says why), starts no engine
# from it, works in a fresh folder of its own instead, and the folders it makes are 0700.
if [ "$(id -u)" != 0 ]; then
  echo "[e2e $(basename "${0%.sh}")] SKIP: a folder planted by another user needs root to act as a second user"
  exit 77
fi
source "$(dirname "$0")/lib.sh"

e2e_start_x
e2e_engine_layout

# The shared temporary folder, sticky and open to all as /tmp is; the second user reaches it.
chmod 711 "$E2E_TMP"
chmod 1777 "$TMPDIR"
# A regular file in its path: the primary folder cannot be made, for root either.
: >"$E2E_TMP/file"
export XDG_DATA_HOME="$E2E_TMP/file/x"

planted="$TMPDIR/zevo-code-data-$(id -u)"
setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '
  mkdir -m 777 "$1" && printf "http://127.0.0.1:9/planted" >"$1/servidor.txt" &&
  printf "planted-token" >"$1/token.txt"' sh "$planted" || e2e_fail "the second user could not plant $planted"

e2e_start_app
e2e_wait_window

# The saved-session start and the browser profile come before the window shows.
e2e_log_has '[zevo] el perfil del usuario no es escribible; se usa el respaldo' ||
  e2e_fail "the primary folder was used"
e2e_log_has "[zevo] no se usa la carpeta de respaldo $planted: pertenece a otro usuario" ||
  e2e_fail "no line says why the planted folder is not used"
data=$(sed -n 's/^\[zevo\] datos (respaldo): //p' "$E2E_LOG")
case "$data" in
  "$planted"-??????) ;;
  *) e2e_fail "the data folder is \"$data\", not a fresh folder beside $planted" ;;
esac
for dir in "$data" "$data/webview2" "$data/webview2/Default"; do
  [ "$(stat -c '%a %u' "$dir")" = "700 0" ] || e2e_fail "$dir is $(stat -c '%a %U' "$dir"), not 700 and the user's"
done

# Nothing of the planted folder was taken or touched.
if grep -qF '[motor]' "$E2E_LOG" || grep -qF 'No se pudo lanzar el motor' "$E2E_LOG"; then
  e2e_fail "an engine was started from the planted folder"
fi
if ps -o comm= --ppid "$E2E_APP_PID" | grep -qx node; then e2e_fail "an engine runs"; fi
[ "$(ls -A "$planted" | tr '\n' ' ')" = "servidor.txt token.txt " ] ||
  e2e_fail "the planted folder was used: $(ls -A "$planted")"

e2e_close
e2e_wait_exit
[ "$E2E_EXIT_CODE" = 0 ] || e2e_fail "exit code $E2E_EXIT_CODE"
e2e_pass
