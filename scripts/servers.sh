#!/usr/bin/env bash
# Local Redis, MariaDB and FerretDB (MongoDB wire protocol) servers for the service and the tests,
# bound to 127.0.0.1, with their data under one folder.
#
#   scripts/servers.sh start|stop|status [DIR] [--redis-port N] [--mongo-port N] [--mysql-port N]
#
# DIR defaults to <repo>/.local/servers. Ports default to REDIS_PORT, MONGO_PORT and MYSQL_PORT
# when set, else to the ports of the service's address settings (SSP_REDIS_ADDRESS, ...), so
# the servers come up where the service will look. Starting is idempotent; stop ends the
# servers by their pid files.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
  echo "usage: $0 start|stop|status [DIR] [--redis-port N] [--mongo-port N] [--mysql-port N]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
ACTION="$1"
shift
DIR="$REPO_ROOT/.local/servers"
if [ $# -ge 1 ] && [[ "$1" != --* ]]; then
  DIR="$1"
  shift
fi
REDIS_PORT="${REDIS_PORT:-$(port_of "$(setting redis_address)" 6379)}"
MONGO_PORT="${MONGO_PORT:-$(port_of "$(setting mongo_address)" 27017)}"
MYSQL_PORT="${MYSQL_PORT:-$(port_of "$(setting mysql_address)" 3306)}"
while [ $# -gt 0 ]; do
  case "$1" in
    --redis-port) REDIS_PORT="$2"; shift 2 ;;
    --mongo-port) MONGO_PORT="$2"; shift 2 ;;
    --mysql-port) MYSQL_PORT="$2"; shift 2 ;;
    *) usage ;;
  esac
done

mkdir -p "$DIR"
DIR="$(cd "$DIR" && pwd)"
MYSQL_SOCKET="$DIR/mysql.sock"

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# wait_for SECONDS DESCRIPTION PIDFILE COMMAND...: polls COMMAND every 50 ms; gives up early when
# the process of PIDFILE ("-" for none) has ended.
wait_for() {
  local seconds="$1" what="$2" pidfile="$3"
  shift 3
  local tries=$((seconds * 20))
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ] || { [ "$pidfile" != - ] && [ -f "$pidfile" ] && ! alive "$pidfile"; }; then
      echo "$what did not come up; see the logs in $DIR" >&2
      return 1
    fi
    sleep 0.05
  done
}

redis_answers() { [ "$(redis-cli -h 127.0.0.1 -p "$REDIS_PORT" ping 2>/dev/null)" = PONG ]; }

mysql_root() { mariadb --no-defaults --socket="$MYSQL_SOCKET" -uroot "$@"; }

start_redis() {
  if redis_answers; then
    alive "$DIR/redis.pid" || echo "redis: a server not started here answers on port $REDIS_PORT; using it"
    echo "redis: 127.0.0.1:$REDIS_PORT"
    return
  fi
  mkdir -p "$DIR/redis"
  redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no \
    --daemonize yes --pidfile "$DIR/redis.pid" --logfile "$DIR/redis.log" --dir "$DIR/redis"
  wait_for 10 redis "$DIR/redis.pid" redis_answers
  echo "redis: 127.0.0.1:$REDIS_PORT"
}

start_mysql() {
  if ! alive "$DIR/mysql.pid"; then
    if port_open "$MYSQL_PORT"; then
      echo "mysql: port $MYSQL_PORT is taken by a server not started here" >&2
      return 1
    fi
    if [ ! -d "$DIR/mysql/mysql" ]; then
      mariadb-install-db --no-defaults --datadir="$DIR/mysql" --user=root \
        --auth-root-authentication-method=normal --skip-test-db >"$DIR/mysql-install.log" 2>&1
    fi
    nohup mariadbd --no-defaults --datadir="$DIR/mysql" --socket="$MYSQL_SOCKET" \
      --port="$MYSQL_PORT" --bind-address=127.0.0.1 --user=root --skip-name-resolve \
      --pid-file="$DIR/mysql.pid" --log-error="$DIR/mysql.log" </dev/null >/dev/null 2>&1 &
    wait_for 60 mysql - mariadb-admin --no-defaults --socket="$MYSQL_SOCKET" -uroot ping
    wait_for 10 mysql - alive "$DIR/mysql.pid"
  fi
  setup_mysql
  echo "mysql: 127.0.0.1:$MYSQL_PORT"
}

sql_text() { local s="${1//\\/\\\\}"; printf '%s' "${s//\'/\\\'}"; }

setup_mysql() {
  local user schema password host
  user="$(sql_text "$(setting mysql_user)")"
  schema="$(setting mysql_schema)"
  password="$(sql_text "$(setting mysql_password)")"
  {
    echo "CREATE DATABASE IF NOT EXISTS \`$schema\` CHARACTER SET utf8mb4;"
    for host in 127.0.0.1 localhost %; do
      echo "CREATE USER IF NOT EXISTS '$user'@'$host' IDENTIFIED BY '$password';"
      echo "ALTER USER '$user'@'$host' IDENTIFIED BY '$password';"
      echo "GRANT ALL PRIVILEGES ON \`$schema\`.* TO '$user'@'$host';"
    done
    echo "USE \`$schema\`;"
    cat "$REPO_ROOT/scripts/sql/report_tables.sql"
  } | mysql_root
}

start_mongo() {
  if alive "$DIR/ferretdb.pid" && port_open "$MONGO_PORT"; then
    echo "mongodb: 127.0.0.1:$MONGO_PORT"
    return
  fi
  if port_open "$MONGO_PORT"; then
    echo "mongodb: port $MONGO_PORT is taken by a server not started here" >&2
    return 1
  fi
  local binary
  binary="$(ferretdb_binary)"
  [ -x "$binary" ] || { echo "ferretdb is missing: run scripts/install_deps.sh" >&2; return 1; }
  mkdir -p "$DIR/ferretdb/data" "$DIR/ferretdb/state"
  nohup "$binary" --handler=sqlite --sqlite-url="file:$DIR/ferretdb/data/" \
    --listen-addr="127.0.0.1:$MONGO_PORT" --telemetry=disable --test-enable-new-auth=true \
    --setup-username="$(setting mongo_user)" --setup-password="$(setting mongo_password)" \
    --setup-database="$(setting mongo_database)" --state-dir="$DIR/ferretdb/state" \
    --debug-addr=- --log-level=warn </dev/null >"$DIR/ferretdb.log" 2>&1 &
  echo $! >"$DIR/ferretdb.pid"
  wait_for 60 ferretdb "$DIR/ferretdb.pid" port_open "$MONGO_PORT"
  echo "mongodb: 127.0.0.1:$MONGO_PORT"
}

stop_one() {
  local name="$1" pidfile="$DIR/$1.pid" pid tries
  alive "$pidfile" || { rm -f "$pidfile"; return 0; }
  pid="$(cat "$pidfile")"
  kill "$pid" 2>/dev/null || true
  for tries in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
  echo "$name: stopped"
}

status_one() {
  if alive "$DIR/$1.pid"; then echo "$1: running (pid $(cat "$DIR/$1.pid"))"; else echo "$1: stopped"; fi
}

case "$ACTION" in
  start)
    start_redis
    start_mysql
    start_mongo
    ;;
  stop)
    stop_one ferretdb
    stop_one mysql
    stop_one redis
    ;;
  status)
    status_one redis
    status_one mysql
    status_one ferretdb
    ;;
  *) usage ;;
esac
