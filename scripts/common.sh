# Helpers shared by the project's scripts; sourced, not run.

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SETTINGS_TABLE="$REPO_ROOT/platform/settings/settings_table.inc"

# The go tool, also when PATH lacks it.
find_go() {
  if command -v go >/dev/null 2>&1; then
    command -v go
  elif [ -x /usr/local/go/bin/go ]; then
    echo /usr/local/go/bin/go
  else
    return 1
  fi
}

# Where `go install` puts binaries.
go_bin_dir() {
  local go
  go="$(find_go)" || { echo "$HOME/go/bin"; return; }
  echo "$("$go" env GOPATH | cut -d: -f1)/bin"
}

ferretdb_binary() { echo "$(go_bin_dir)/ferretdb"; }

# A setting as the service sees it: its SSP_ variable when set, else its shipped default.
setting() {
  local name="$1" var line
  var="SSP_${name^^}"
  if [ -n "${!var+x}" ]; then
    printf '%s\n' "${!var}"
    return
  fi
  line="$(grep -E "^SSP_SETTING\\($name," "$SETTINGS_TABLE")" || {
    echo "unknown setting $name" >&2
    return 1
  }
  printf '%s\n' "$line" | sed -E 's/^SSP_SETTING\([a-z0-9_]+, [A-Za-z]+(\([^)]*\))?, ("([^"]*)"|(-?[0-9]+)), .*/\3\4/'
}

# The port of a "host:port" setting, or $2 when the address names none.
port_of() {
  local address="$1" fallback="$2"
  if [[ "$address" =~ :([0-9]+)$ ]]; then
    echo "${BASH_REMATCH[1]}"
  else
    echo "$fallback"
  fi
}

# Ninja when present, else make.
cmake_generator() {
  if command -v ninja >/dev/null 2>&1; then echo Ninja; else echo "Unix Makefiles"; fi
}

build_project() {
  local build_dir="$1"
  cmake -S "$REPO_ROOT" -B "$build_dir" -G "$(cmake_generator)" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build_dir" -j"$(nproc)"
}
