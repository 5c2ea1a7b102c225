#!/usr/bin/env bash
# Installs what is missing, starts the test servers on test ports (so a running service and its
# servers are left alone), builds everything, runs every test with ctest, stops the servers.
# Exits non-zero when anything fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$REPO_ROOT/scripts/install_deps.sh"

# Tests find the servers through the service's own settings.
export SSP_REDIS_ADDRESS="127.0.0.1:${TEST_REDIS_PORT:-16379}"
export SSP_MONGO_ADDRESS="127.0.0.1:${TEST_MONGO_PORT:-17017}"
export SSP_MYSQL_ADDRESS="127.0.0.1:${TEST_MYSQL_PORT:-13306}"
# The MongoDB driver keeps counters in /dev/shm/mongoc-<pid>; files left by killed services make a
# later process with the same pid warn on standard error, which the start-up tests compare exactly.
export MONGOC_DISABLE_SHM=1
SERVERS_DIR="$REPO_ROOT/.local/test-servers"

trap 'bash "$REPO_ROOT/scripts/servers.sh" stop "$SERVERS_DIR" >/dev/null' EXIT
bash "$REPO_ROOT/scripts/servers.sh" start "$SERVERS_DIR"

build_project "$REPO_ROOT/build"
ctest --test-dir "$REPO_ROOT/build" -j"$(nproc)" --output-on-failure
