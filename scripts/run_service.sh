#!/usr/bin/env bash
# Builds the service and runs it in the foreground on its listen address (":8595"), with local
# Redis, MariaDB and FerretDB servers on the ports of its settings. The servers keep running
# after the service stops: `bash scripts/servers.sh stop` ends them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$REPO_ROOT/scripts/install_deps.sh"
bash "$REPO_ROOT/scripts/servers.sh" start
cmake -S "$REPO_ROOT" -B "$REPO_ROOT/build" -G "$(cmake_generator)"
cmake --build "$REPO_ROOT/build" -j"$(nproc)" --target ssp_server

# The logs go to <workspace>/log/; unless the caller chose a workspace, use one in the clone.
workspace_var="$(setting workspace_env_name)"
if [ -z "${!workspace_var:-}" ]; then
  export "$workspace_var=$REPO_ROOT/.local/workspace"
fi
mkdir -p "${!workspace_var}/log"
echo "logs: ${!workspace_var}/log/"
exec "$REPO_ROOT/build/ssp_server" "$@"
