# Background jobs for the media scripts, sourced by a POSIX sh script that
# runs with set -eu: `job CMD ARGS...` starts CMD (a function or a program)
# in a subshell with errexit, at most as many at once as there are
# processors; `jobs_wait` waits for every job and fails when any failed.
# A job may only read what was made before the last jobs_wait.

jobs_max=$(nproc 2>/dev/null || echo 2)
jobs_pids=""
jobs_failed=0

# Waits for the oldest job (jobs of one script take about the same time).
jobs_reap_oldest() {
  set -- $jobs_pids
  pid=$1
  shift
  jobs_pids="$*"
  if ! wait "$pid"; then jobs_failed=$((jobs_failed + 1)); fi
}

job() {
  # Once one failed, start no more: the script fails at jobs_wait.
  [ "$jobs_failed" -eq 0 ] || return 0
  while [ "$(echo $jobs_pids | wc -w)" -ge "$jobs_max" ]; do jobs_reap_oldest; done
  (set -e; "$@") &
  jobs_pids="$jobs_pids $!"
}

jobs_wait() {
  while [ -n "$jobs_pids" ]; do jobs_reap_oldest; done
  if [ "$jobs_failed" -ne 0 ]; then
    echo "$0: $jobs_failed job(s) failed" >&2
    return 1
  fi
}
