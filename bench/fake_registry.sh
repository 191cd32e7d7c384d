# Sourced by the benchmarks: starts the fake registry on a generated script and stops it on exit.
#   start_fake_registry BUILD_DIR SCRIPT_JSON   sets tmp (a scratch directory, removed on exit),
#                                               server_pid and url (http://127.0.0.1:PORT)
start_fake_registry() {
  tmp=$(mktemp -d)
  server_pid=
  trap stop_fake_registry EXIT
  # The fake registry serves until its standard input closes.
  mkfifo "$tmp/control"
  "$1/fake_server" --script "$2" <"$tmp/control" >"$tmp/port" 2>"$tmp/server.err" &
  server_pid=$!
  exec 3>"$tmp/control"
  for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.05; done
  url="http://127.0.0.1:$(head -1 "$tmp/port")"
  mkdir -p "$tmp/home"
}

stop_fake_registry() {
  exec 3>&- || true
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
