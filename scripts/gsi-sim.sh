# Sourced by the demo and the benchmarks: starts the simulator on a free loopback port.
#
#   start_gsi_sim SIM-EXECUTABLE OUTPUT-FILE [gsi-sim options…]
#
# Sets sim_pid and url (http://127.0.0.1:PORT) or exits with the simulator's output. The
# caller stops it (kill "$sim_pid") in its own clean-up.
start_gsi_sim() {
  local exe="$1" out="$2"
  shift 2
  "$exe" --port 0 "$@" >"$out" 2>&1 &
  sim_pid=$!
  url=""
  for _ in $(seq 1 100); do
    url="$(sed -n 's/^gsi-sim listening on \(http:\/\/127\.0\.0\.1:[0-9]*\).*$/\1/p' "$out" | head -n 1)"
    [ -n "$url" ] && return 0
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      echo "gsi-sim did not start:" >&2
      cat "$out" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "gsi-sim did not report its port" >&2
  exit 1
}
