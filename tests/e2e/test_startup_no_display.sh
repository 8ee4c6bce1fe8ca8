#!/usr/bin/env bash
# Without a display the application cannot be built: the program ends with code 7 and leaves a
# panic report naming "error al construir ZEVO Veda" in the log file and on standard error.
source "$(dirname "$0")/lib.sh"

unset DISPLAY
export LOCALAPPDATA="$E2E_TMP/localappdata"
report="$LOCALAPPDATA/dev.arudizuz.evevede/zevo-error.log"

e2e_start_app
e2e_wait_exit 30
[ "$E2E_EXIT_CODE" = 7 ] || e2e_fail "exit code $E2E_EXIT_CODE, expected 7"
[ -f "$report" ] || e2e_fail "no panic report at $report"

grep -q '^panicked at shell/src/app/main\.cpp:[0-9][0-9]*:[0-9][0-9]*:$' "$report" || e2e_fail "unexpected report: $(cat "$report")"
grep -qF 'error al construir ZEVO Veda: ' "$report" || e2e_fail "the report does not name the build error: $(cat "$report")"
# Standard error carries the same report followed by an empty line, and nothing else.
printf '%s\n\n' "$(cat "$report")" | cmp -s - "$E2E_LOG" || {
  diff <(printf '%s\n\n' "$(cat "$report")") "$E2E_LOG" >&2 || true
  e2e_fail "standard error is not the report followed by an empty line"
}
# Nothing was started or created besides the report.
[ ! -e "$E2E_DATA_DIR" ] || e2e_fail "the data folder was created before the application was built"
e2e_pass
