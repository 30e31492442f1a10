#!/usr/bin/env bash
# The program as a desktop installs it.
#   install_package.sh install <build folder>   cmake --install into a scratch prefix
#   install_package.sh package <build folder>   the .deb from cpack, unpacked with dpkg-deb -x
# Either way the installed files are checked with the desktop's own validators and
# the installed program is started offscreen in hang-up mode: it must end cleanly
# and name the installed help as the one it would open.
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
app_id=example.orbeck.Mailvane
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$mode" in
  install)
    cmake --install "$build" --prefix "$scratch/root" >/dev/null
    prefix=$scratch/root
    ;;
  package)
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    [ -n "$version" ] || fail "no package version in CPackConfig.cmake"
    (cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) \
      || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
    deb=$scratch/out/mailvane_${version}_amd64.deb
    [ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no package named mailvane_${version}_amd64.deb"; }
    # The computed dependencies name the Qt libraries the binary links and the
    # keyring library; the hand-written ones stay.
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for lib in libqt6widgets6 libqt6network6 libqt6svg6 libqt6keychain1 libc6 qt6-qpa-plugins; do
      grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib"
    done
    # Without xdg-open the help button can only name the file, so the package asks for it.
    recommends=$(dpkg-deb -f "$deb" Recommends)
    grep -q "\bxdg-utils\b" <<<"$recommends" || fail "Recommends lacks xdg-utils"
    # Nothing of the tests, benchmarks or build tools goes into the package.
    contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
    if grep -E 'dovecot|bench|tst_|iconrender' <<<"$contents"; then fail "build-only files in the package"; fi
    dpkg-deb -x "$deb" "$scratch/root"
    prefix=$scratch/root/usr
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac

desktop=$prefix/share/applications/$app_id.desktop
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
help=$prefix/share/mailvane/hilfe/index.html
for f in "$prefix/bin/mailvane" "$desktop" "$metainfo" "$help" \
         "$prefix/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  [ -f "$f" ] || fail "missing $f"
done
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo"
grep -qx "Exec=mailvane" "$desktop" || fail "Exec is not the installed program"
grep -qx "Icon=$app_id" "$desktop" || fail "Icon is not the installed icon"
for size in 16 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not a ${size}px PNG"
done

# Started from its installed place with an unreachable session bus (hang-up mode
# needs none), the program reports the help it would open, then ends by itself.
output=$(cd "$scratch" && env QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="mailvane.help.info=true" \
         XDG_CONFIG_HOME="$scratch/config" DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/no-bus" \
         timeout 30 "$prefix/bin/mailvane" /hangup 2>&1) || fail "program ended with $?: $output"
echo "$output"
grep -qxF "mailvane.help: help file: $help" <<<"$output" || fail "the program did not find $help"
echo "OK: $mode"
