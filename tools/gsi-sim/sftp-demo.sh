# Sourced by a demo script: serves the simulated gsi-sftp-4.01 (and the daily sources')
# file tree through Debian's sshd on a free loopback port, with an SFTP-only demo account.
# Needs root (the account and sshd) and openssh-server.
#
#   start_sftp_demo GSI-SIM-EXECUTABLE WORK-DIR DATE [STATIONS]
#     DATE      YYYY-MM-DD, the observation day whose files are written (and the next
#               day, which window 8 reaches into)
#     STATIONS  gsi-sim --tree-station value (default pref:12,pref:13: 千葉 and 東京)
#
# Sets sftp_host (127.0.0.1:PORT), sftp_user, sftp_password and sftp_fingerprint; the
# caller puts "[data_source] name=gsi-sftp-4.01 host=$sftp_host" into endpoints.ini, and
# calls stop_sftp_demo in its clean-up (it removes the account and the folder).
start_sftp_demo() {
  local sim="$1" work="$2" date="$3" stations="${4:-pref:12,pref:13}"
  [ "$(id -u)" -eq 0 ] || { echo "sftp demo: run as root (it adds an account and starts sshd)" >&2; return 1; }
  [ -x /usr/sbin/sshd ] || { echo "sftp demo: /usr/sbin/sshd is missing (openssh-server)" >&2; return 1; }
  # What an earlier demo left behind when it was killed: accounts and folders of dead shells.
  local stale pid
  for stale in $(cut -d: -f1 /etc/passwd | grep -E '^kjdemo[0-9]+$' || true); do
    pid="${stale#kjdemo}"
    kill -0 "$pid" 2>/dev/null || userdel "$stale" 2>/dev/null || true
  done
  for stale in /var/lib/kijun-sftp-demo-*; do
    [ -d "$stale" ] || continue
    pid="${stale##*-}"
    kill -0 "$pid" 2>/dev/null || rm -rf "$stale"
  done
  # sshd wants every part of the chroot path owned by root and writable by root only.
  sftp_base="/var/lib/kijun-sftp-demo-$$"
  sftp_user="kjdemo$$"
  sftp_password="demo1234"
  mkdir -p "$sftp_base/root" "$sftp_base/etc" /run/sshd
  chmod 755 "$sftp_base" "$sftp_base/root" "$sftp_base/etc"
  local next
  next="$(date -d "$date + 1 day" +%F)"
  echo "sftp demo: writing the file tree for $stations, $date and $next…"
  "$sim" --write-tree "$sftp_base/root" --tree-station "$stations" --tree-date "$date" --tree-date "$next" >/dev/null
  chmod -R a+rX "$sftp_base/root"
  useradd -M -N -d / -s /usr/sbin/nologin "$sftp_user"
  echo "$sftp_user:$sftp_password" | chpasswd
  ssh-keygen -q -t ed25519 -N "" -C kijun-demo -f "$sftp_base/etc/host_ed25519"
  sftp_fingerprint="$(ssh-keygen -l -f "$sftp_base/etc/host_ed25519.pub" | cut -d' ' -f2)"
  local port
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  cat >"$sftp_base/etc/sshd_config" <<CONF
ListenAddress 127.0.0.1:$port
HostKey $sftp_base/etc/host_ed25519
PidFile none
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
PermitRootLogin no
AllowUsers $sftp_user
ChrootDirectory $sftp_base/root
ForceCommand internal-sftp
Subsystem sftp internal-sftp
AllowTcpForwarding no
X11Forwarding no
CONF
  /usr/sbin/sshd -D -e -f "$sftp_base/etc/sshd_config" 2>"$work/sshd.log" &
  sftp_pid=$!
  for _ in $(seq 1 50); do
    grep -q "Server listening" "$work/sshd.log" && break
    sleep 0.1
  done
  grep -q "Server listening" "$work/sshd.log" || { echo "sftp demo: sshd did not start:" >&2; cat "$work/sshd.log" >&2; return 1; }
  sftp_host="127.0.0.1:$port"
}

stop_sftp_demo() {
  if [ -n "${sftp_pid:-}" ]; then
    pkill -KILL -P "$sftp_pid" 2>/dev/null || true
    kill "$sftp_pid" 2>/dev/null || true
    wait "$sftp_pid" 2>/dev/null || true
  fi
  [ -n "${sftp_user:-}" ] && userdel "$sftp_user" 2>/dev/null || true
  [ -n "${sftp_base:-}" ] && rm -rf "$sftp_base"
}
