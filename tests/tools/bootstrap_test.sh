#!/usr/bin/env bash
# Checks of tools/bootstrap that need no mirror: it is sourced (which runs nothing) and its steps
# are driven one by one, with the real apt-get against a mirror that cannot be reached, and with
# stand-ins on PATH where a whole run is needed. Run by ctest (label "tools").
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bootstrap="$repo/tools/bootstrap"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# Polls for up to 20 s; false when the condition never held.
await() {
  local tries=400
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}

# --- One package query answers for the whole list, installed or not.
missing=$(bash -c 'source "$1"; missing_debian_packages bash no-such-package-tandrel coreutils' _ "$bootstrap")
check "only the package that is not installed is missing" [ "$missing" = no-such-package-tandrel ]

# --- A failure deep inside nested command substitutions: one line, naming the step that failed.
stubs="$work/stubs"
mkdir -p "$stubs"
cat > "$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for name in "$@"; do case "$name" in -*) ;; *) echo "$name installed" ;; esac; done
STUB
cat > "$stubs/apt-cache" <<'STUB'
#!/bin/sh
for name in "$@"; do case "$name" in -*|Dir::*|APT::*|showsrc) ;; *) printf 'Package: %s\nVersion: 1.0\n\n' "$name" ;; esac; done
STUB
# "update" brings a source index; "source" (the download) fails.
cat > "$stubs/apt-get" <<'STUB'
#!/bin/sh
lists=""
for arg in "$@"; do case "$arg" in Dir::State::Lists=*) lists=${arg#Dir::State::Lists=} ;; esac; done
for arg in "$@"; do
  case "$arg" in
    update) touch "$lists/mirror_dists_trixie_main_source_Sources"; exit 0 ;;
    source) exit 100 ;;
  esac
done
exit 0
STUB
chmod +x "$stubs"/*
printf 'Types: deb\nURIs: http://127.0.0.1:9/debian\nSuites: bookworm\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
  > "$work/debian.sources"
deps="$work/deps-nested"
PATH="$stubs:$PATH" TANDREL_DEPS="$deps" TANDREL_BOOTSTRAP_QUIET=1 bash -c \
  'source "$1"; debian_sources=$2; main' _ "$bootstrap" "$work/debian.sources" 2> "$work/nested.err"
status=$?
check "a failed nested step fails the bootstrap" [ "$status" -ne 0 ]
check "a failed nested step prints one FAILED line" [ "$(grep -c 'FAILED at step' "$work/nested.err")" -eq 1 ]
check "the FAILED line names the step that failed" \
  grep -q "FAILED at step 'download and unpack libsdl3 1.0': apt-get source libsdl3=1.0" "$work/nested.err"
check "the scratch directory is gone after a failure" [ -z "$(compgen -G "$deps/.bootstrap.*")" ]
[ "$failures" -eq 0 ] || cat "$work/nested.err" >&2

# --- A deb822 file that names only the security archive: the mirror comes from the one-line list.
printf 'Types: deb\nURIs: http://127.0.0.1:9/debian-security\nSuites: bookworm-security\n' > "$work/security.sources"
echo "deb http://127.0.0.1:9/debian bookworm main" > "$work/sources.list"
deps="$work/deps-fallback"
PATH="$stubs:$PATH" TANDREL_DEPS="$deps" TANDREL_BOOTSTRAP_QUIET=1 bash -c \
  'source "$1"; debian_sources=$2; debian_sources_list=$3; setup_source_apt' _ "$bootstrap" "$work/security.sources" \
  "$work/sources.list" 2> "$work/fallback.err"
check "a deb822 file without a mirror falls back to the one-line list" grep -qxF \
  "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://127.0.0.1:9/debian trixie main" \
  "$deps/apt/sources.list"
[ "$failures" -eq 0 ] || cat "$work/fallback.err" >&2

# --- The source-list stamp, with the real apt-get and a mirror that refuses connections.
if [ "$(id -u)" -eq 0 ]; then
  deps="$work/deps-apt"
  run_source_lists() {
    TANDREL_DEPS="$deps" TANDREL_BOOTSTRAP_QUIET=1 bash -c \
      'source "$1"; debian_sources=$2; failure_mark=""; setup_source_apt' _ "$bootstrap" "$work/debian.sources"
  }
  # What the stamp used to rely on: without being told, apt-get update reports success.
  mkdir -p "$work/plain/lists/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://127.0.0.1:9/debian trixie main" \
    > "$work/plain/sources.list"
  apt-get -o "Dir::Etc::SourceList=$work/plain/sources.list" -o "Dir::Etc::SourceParts=$work/plain/none" \
    -o "Dir::State::Lists=$work/plain/lists" -o "Dir::Cache=$work/plain" -o APT::Sandbox::User=root \
    update -q > /dev/null 2>&1
  check "apt-get update exits with 0 although the mirror cannot be reached" [ $? -eq 0 ]

  run_source_lists 2> "$work/first.err"
  status=$?
  check "a first update that brings no lists fails the step" [ "$status" -ne 0 ]
  check "the failure names the source lists" grep -q "FAILED at step 'Debian 13 source lists'" "$work/first.err"
  check "a failed first update leaves no stamp" [ ! -e "$deps/apt/lists.stamp" ]

  # Lists from an earlier refresh: a failed refresh keeps them, says so, and is retried next time.
  touch "$deps/apt/lists/mirror_dists_trixie_main_source_Sources"
  run_source_lists 2> "$work/refresh.err"
  status=$?
  check "a failed refresh with lists at hand goes on" [ "$status" -eq 0 ]
  check "a failed refresh says so" grep -q "could not be refreshed" "$work/refresh.err"
  check "a failed refresh leaves no stamp" [ ! -e "$deps/apt/lists.stamp" ]
else
  echo "skipped: the apt-get checks need root"
fi

# --- Two bootstraps on one cache: the second waits until the first lets go.
deps="$work/deps-lock"
mkfifo "$work/release"
TANDREL_DEPS="$deps" bash -c 'source "$1"; lock_cache; touch "$2"; read -r _ < "$3"' \
  _ "$bootstrap" "$work/first-holds" "$work/release" &
first=$!
await [ -e "$work/first-holds" ]
TANDREL_DEPS="$deps" bash -c 'source "$1"; lock_cache; touch "$2"' _ "$bootstrap" "$work/second-holds" \
  2> "$work/second.err" &
second=$!
check "the second bootstrap says it waits" await grep -q "waiting for it" "$work/second.err"
check "the second bootstrap waits while the first holds the cache" [ ! -e "$work/second-holds" ]
echo go > "$work/release"
wait "$first"
wait "$second"
check "the second bootstrap goes on once the first is done" [ -e "$work/second-holds" ]

[ "$failures" -eq 0 ]
