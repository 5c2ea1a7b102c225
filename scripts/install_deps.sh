#!/usr/bin/env bash
# Installs every package the build, the service and the tests need. Idempotent: quick when all is there.
set -euo pipefail

DEBIAN_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libboost1.74-dev libboost-system1.74-dev libboost-context1.74-dev libboost-coroutine1.74-dev
  libcurl4-openssl-dev libhiredis-dev libmongoc-dev libbson-dev libmariadb-dev
  rapidjson-dev zlib1g-dev nettle-dev libre2-dev libyaml-cpp-dev
  libgtest-dev libbenchmark-dev wrk
  redis-server mariadb-server mariadb-client iso-codes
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
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

GOBIN_DIR="$(go env GOPATH 2>/dev/null || echo "$HOME/go")/bin"
if [ ! -x "$GOBIN_DIR/ferretdb" ]; then
  echo "installing ferretdb $FERRETDB_VERSION"
  GOFLAGS=-mod=mod go install "github.com/FerretDB/FerretDB/cmd/ferretdb@$FERRETDB_VERSION"
fi
