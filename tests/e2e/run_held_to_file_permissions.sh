#!/bin/sh
# Started by WebKitWebDriver in place of the program: runs it from its own folder held to file
# permissions, as a user who may not write a file is. Root passes them through two capabilities;
# the program starts without them (tests run as root in CI).
cd "$(dirname "$QV_E2E_APP")" || exit 1
if [ "$(id -u)" = 0 ]; then
  exec setpriv --bounding-set -dac_override,-fowner -- "$QV_E2E_APP" "$@"
fi
exec "$QV_E2E_APP" "$@"
