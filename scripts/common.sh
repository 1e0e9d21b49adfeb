# Sourced by the scripts: choosing a loopback port and an X display that
# nothing else uses, and making sure that the menu server a script started
# is the one answering. Plain bash, plus curl for the health check.

# pla_port_taken PORT: true when something accepts connections on
# 127.0.0.1:PORT.
pla_port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# pla_free_port FIRST [COUNT]: prints FIRST when it is free, else the first
# free port after it (COUNT candidates, 100 by default); fails, printing
# nothing, when all are taken.
pla_free_port() {
  local first="$1" count="${2:-100}" port
  for (( port = first; port < first + count && port <= 65535; port++ )); do
    if ! pla_port_taken "$port"; then echo "$port"; return 0; fi
  done
  return 1
}

# pla_free_display FIRST: prints the first X display number from FIRST on
# that has neither a lock file nor a socket.
pla_free_display() {
  local n
  for (( n = $1; n < $1 + 100; n++ )); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then echo "$n"; return 0; fi
  done
  return 1
}

# pla_wait_for_server PID PORT LOG [SECONDS]: waits until the menu server
# started as PID listens on 127.0.0.1:PORT and answers /health. The answer
# counts only while PID is alive and its log (LOG, its stderr) names that
# port: another program on the port cannot pass for it. On failure says
# why in Portuguese on stderr, with the server's last log lines, and fails.
pla_wait_for_server() {
  local pid="$1" port="$2" log="$3" seconds="${4:-10}" i
  for (( i = 0; i < seconds * 10; i++ )); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "O servidor de cardápios (processo $pid) terminou sem atender na porta $port." >&2
      pla_show_log "$log"
      return 1
    fi
    if grep -q "listening on 127\.0\.0\.1:$port " "$log" 2>/dev/null &&
       curl -fsS "http://127.0.0.1:$port/health" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  echo "O servidor de cardápios (processo $pid) não respondeu em /health na porta $port em ${seconds} s." >&2
  pla_show_log "$log"
  return 1
}

# pla_show_log FILE: its last lines on stderr, framed.
pla_show_log() {
  echo "--- últimas linhas de $1 ---" >&2
  tail -n 20 "$1" >&2 2>/dev/null || echo "(o arquivo não existe)" >&2
  echo "---" >&2
}
