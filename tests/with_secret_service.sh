#!/usr/bin/env bash
# Runs a program against a Secret Service of its own: a private session bus and a
# gnome-keyring daemon whose "login" keyring lives in a scratch folder and is
# unlocked with a throwaway password. The user's own bus and keyring stay untouched.
#   with_secret_service.sh [--locked] program [arguments...]
# --locked: the daemon runs, but there is no unlocked keyring, and the prompt that
# would ask the user to create or unlock one cannot appear (no display), which is
# what the program sees when the user declines.
set -euo pipefail
unlock=1
if [ "${1:-}" = --locked ]; then
  unlock=0
  shift
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
# The bus ends with the program and takes the keyring daemon with it; the outer
# limit only guards against a daemon that never comes up.
exec timeout --kill-after=5 120 dbus-run-session -- bash -c '
  if [ "$0" = 1 ]; then
    printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  else
    gnome-keyring-daemon --start --components=secrets >/dev/null
  fi
  exec "$@"' "$unlock" "$@"
