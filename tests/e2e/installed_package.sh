#!/usr/bin/env bash
# The program as a user gets it from its Debian package: builds the package from the release tree,
# unpacks it into a throw-away root, validates its desktop entry and metainfo, and starts the
# unpacked program under Xvfb as a user who cannot write the program's folder (run as root, the
# test switches to an unprivileged user, because root may write anywhere).
#   installed_package.sh <release-build-dir>
set -euo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/qv-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

(cd "$build_dir" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/quorvane_*.deb)
dpkg-deb -x "$deb" "$work/root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libcurl4; do
  grep -q "$lib" <<<"$depends" || { echo "the package does not depend on $lib" >&2; exit 1; }
done

app_id=io.quorvane.Quorvane
share=$work/root/usr/share
desktop-file-validate "$share/applications/$app_id.desktop"
appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml"
for size in 16 24 32 48 64 128 256 512; do
  test -s "$share/icons/hicolor/${size}x${size}/apps/$app_id.png"
done
test -s "$share/icons/hicolor/scalable/apps/$app_id.svg"
grep -qx "StartupWMClass=$app_id" "$share/applications/$app_id.desktop"
grep -qx "Icon=$app_id" "$share/applications/$app_id.desktop"
grep -qE "(^|, )chromium(,|$)" <(dpkg-deb -f "$deb" Recommends)
# The description is plain text: no list separator of the build files shows in it.
description=$(dpkg-deb -f "$deb" Description)
echo "Description: $description"
grep -q "^ near-duplicate content, builds a link graph" <<<"$description"
if grep -q ';' <<<"$description"; then echo "the package description holds a ';'" >&2; exit 1; fi

home=$work/home
mkdir -p "$home"
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R 65534:65534 "$home"
  run_as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# From a folder of its own: an older database in the working folder's data/ would be copied in.
cd "$home"
"${run_as[@]}" env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
  QV_INSTALLED_APP="$work/root/usr/bin/quorvane" QV_APP_ID="$app_id" \
  xvfb-run -a -s "-screen 0 1400x900x24" \
  node --test --test-reporter=spec "$here/installed_package.e2e.mjs"
