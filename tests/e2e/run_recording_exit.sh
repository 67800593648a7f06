#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it and records its exit code, so a test
# can check how the program ended. The program is run from its own folder: it also takes in an
# older database found under data/ of its working directory, which would otherwise be the one
# another test left in the shared test folder.
cd "$(dirname "$QV_E2E_APP")" || exit 1
"$QV_E2E_APP" "$@"
code=$?
echo "$code" > "$QV_E2E_EXIT_FILE"
exit "$code"
