#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it and records its exit code, so a test
# can check how the program ended. The program is run from its own folder, as a launcher would.
cd "$(dirname "$QV_E2E_APP")" || exit 1
"$QV_E2E_APP" "$@"
code=$?
echo "$code" > "$QV_E2E_EXIT_FILE"
exit "$code"
