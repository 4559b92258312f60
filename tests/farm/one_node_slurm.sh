#!/usr/bin/env bash
# A one-node Slurm cluster for the farm's test: this machine is the only node, everything of the
# cluster lives in the scratch folder W and talks over 127.0.0.1 only.
#
#   one_node_slurm.sh start W   starts munged (unless one answers already), slurmctld and slurmd
#                               with W/slurm.conf; exit 0 when the node is idle, 77 (with the
#                               reason on standard output) when Slurm is not installed or cannot
#                               start here, after cleaning up what it started
#   one_node_slurm.sh stop W    cancels every job, stops what start started (by the pids it
#                               kept) and removes W
set -u
command=${1:-}
W=${2:-}
[ -n "$W" ] || { echo "usage: $0 start|stop W" >&2; exit 2; }
# slurmd makes its step sockets under W: a socket path has at most 107 bytes.
[ ${#W} -le 64 ] || { echo "W is too long for slurmd's sockets: $W" >&2; exit 2; }

stop_pid() {  # stop_pid FILE: TERM, then KILL after 10 s, the process whose pid FILE holds
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 0
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
}

stop() {
  export SLURM_CONF=$W/slurm.conf
  if [ -f "$W/run/slurmctld.started" ]; then
    scancel --full --quiet $(squeue --noheader --format=%A 2>/dev/null | sort -u) 2>/dev/null
    for _ in $(seq 100); do
      [ -z "$(squeue --noheader 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  stop_pid "$W/run/slurmd.started"
  stop_pid "$W/run/slurmctld.started"
  stop_pid "$W/run/munged.started"
  rm -rf "$W"
}

unavailable() {
  echo "$1"
  stop
  exit 77
}

case $command in
  start)
    for program in munged mungekey munge unmunge slurmctld slurmd sbatch squeue sinfo scancel; do
      command -v "$program" >/dev/null 2>&1 ||
        { echo "$program is not installed (Debian: munge slurmctld slurmd slurm-client)"; exit 77; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "the test cluster's daemons need root"; exit 77; }
    mkdir -p "$W"/{state,spool,run,log}
    # munge: the machine's own daemon when one answers, else one of ours.
    if ! munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
      mkdir -p /etc/munge /var/log/munge /var/lib/munge /run/munge
      [ -f /etc/munge/munge.key ] || mungekey -c -f >/dev/null 2>&1 ||
        unavailable "cannot create the munge key"
      chmod 400 /etc/munge/munge.key
      munged --force --pid-file="$W/run/munged.pid" --log-file="$W/log/munged.log" ||
        unavailable "munged does not start (see $W/log/munged.log)"
      for _ in $(seq 50); do [ -s "$W/run/munged.pid" ] && break; sleep 0.1; done
      cp "$W/run/munged.pid" "$W/run/munged.started" 2>/dev/null
      munge -n 2>/dev/null | unmunge >/dev/null 2>&1 || unavailable "munge does not answer"
    fi
    H=$(hostname -s)
    cat > "$W/slurm.conf" <<CONF
ClusterName=fwtest
SlurmctldHost=$H(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
StateSaveLocation=$W/state
SlurmdSpoolDir=$W/spool
SlurmctldPidFile=$W/run/slurmctld.pid
SlurmdPidFile=$W/run/slurmd.pid
SlurmctldLogFile=$W/log/slurmctld.log
SlurmdLogFile=$W/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
MinJobAge=600
NodeName=$H NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$W/slurm.conf
    slurmctld -D -f "$SLURM_CONF" >"$W/log/slurmctld.out" 2>&1 &
    echo $! > "$W/run/slurmctld.started"
    sleep 1
    slurmd -D -f "$SLURM_CONF" >"$W/log/slurmd.out" 2>&1 &
    echo $! > "$W/run/slurmd.started"
    for _ in $(seq 150); do
      [ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ] && exit 0
      sleep 0.2
    done
    unavailable "the node did not become idle within 30 s (logs in $W/log)"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop W" >&2
    exit 2
    ;;
esac
