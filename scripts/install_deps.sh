#!/usr/bin/env bash
# Installs every package the build, the service and the tests need. Idempotent: quick when all is
# there. Runs unattended (CI=true, no standard input).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libboost1.74-dev libboost-system1.74-dev libboost-context1.74-dev libboost-coroutine1.74-dev
  libcurl4-openssl-dev libhiredis-dev libmongoc-dev libbson-dev libmariadb-dev
  rapidjson-dev zlib1g-dev nettle-dev libre2-dev libyaml-cpp-dev
  libgtest-dev libbenchmark-dev wrk libexpat1-dev clang-14 libclang-rt-14-dev
  redis-server redis-tools mariadb-server mariadb-client iso-codes uap-core
)
FERRETDB_VERSION=v1.24.2

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# FerretDB from the Go module proxy. Its main package refuses to start unless the build carries a
# version file, which `go install` does not generate: build from a copy of the module with it.
install_ferretdb() {
  local go dir work
  go="$(find_go)" || { echo "go is missing: install Go to build FerretDB" >&2; exit 1; }
  dir="$("$go" mod download -json "github.com/FerretDB/FerretDB@$FERRETDB_VERSION" |
    sed -n -E 's/^[[:space:]]*"Dir": "(.*)",?$/\1/p')"
  work="$(mktemp -d)"
  cp -r "$dir/." "$work/"
  chmod -R u+w "$work"
  echo "$FERRETDB_VERSION" >"$work/build/version/version.txt"
  mkdir -p "$(go_bin_dir)"
  (cd "$work" && GOFLAGS=-mod=mod "$go" build -trimpath -o "$(ferretdb_binary)" ./cmd/ferretdb)
  rm -rf "$work"
}

if ! "$(ferretdb_binary)" --version 2>/dev/null | grep -q "version: $FERRETDB_VERSION"; then
  echo "installing ferretdb $FERRETDB_VERSION"
  install_ferretdb
fi
