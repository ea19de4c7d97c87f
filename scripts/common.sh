# Shared helpers of the project scripts (sourced, not run).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

die() { echo "error: $*" >&2; exit 1; }

# An interpreter of the given minor version: python3.X on PATH, else pyenv's.
find_python() {
  local v=$1 exe
  if exe=$(command -v "python$v" 2>/dev/null) && "$exe" -c '' 2>/dev/null; then echo "$exe"; return; fi
  for exe in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/"$v".*/bin/"python$v"; do
    [[ -x $exe ]] && { echo "$exe"; return; }
  done
  return 1
}

# Debian packages the build needs; installed when missing (as root, or with sudo).
need_debs() {
  local missing=()
  for pkg in "$@"; do dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg"); done
  ((${#missing[@]})) || return 0
  local sudo=; ((EUID == 0)) || sudo=sudo
  echo "installing ${missing[*]}"
  $sudo apt-get update -qq && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null \
    || die "could not install ${missing[*]}"
}

# A virtual environment for one interpreter with the module and the given
# extras installed from this checkout; prints the environment's python.
# Further arguments go to pip (build settings); `tag` names the environment.
venv_with_module() {
  local python=$1 extras=$2 tag=${3:-} name dir
  shift $(($# < 3 ? $# : 3))
  name=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  dir="$root/build/venv-$name$tag"
  [[ -x $dir/bin/python ]] || "$python" -m venv "$dir" >&2
  "$dir/bin/python" -m pip install -q --upgrade pip >&2
  "$dir/bin/python" -m pip install -q "$root$extras" "$@" >&2 || die "installing the module for Python $name failed"
  echo "$dir/bin/python"
}

# Lanes: shell functions run side by side, each in the background with its
# own log, made of timed steps. lanes_start first, then `lane NAME FUNCTION
# [ARGS]` for each, then lanes_finish, which waits, prints every log in the
# order the lanes were started and each step's time, and fails if a lane did.
lanes_start() {
  ci_dir=$root/build/ci
  rm -rf "$ci_dir"
  mkdir -p "$ci_dir"
  ci_start=$EPOCHREALTIME
  lane_names=() lane_pids=()
  # Job control: each lane is a process group of its own, which keeps SIGINT
  # as the tests of Ctrl-C need it (a background job of a script without job
  # control ignores it) and lets the lanes be stopped whole.
  set -m
  trap lanes_stop INT TERM
  exec 3>&1
}

lanes_stop() {
  local pid
  for pid in "${lane_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
  die "stopped"
}

lane() {
  local name=$1
  shift
  # VISCORA_LANES="cpp wheel" runs only those.
  [[ -z ${VISCORA_LANES:-} || " $VISCORA_LANES " == *" $name "* ]] || return 0
  # Its exit status goes to NAME.rc; errexit stays in force inside.
  (
    lane_start=$EPOCHREALTIME
    trap 'rc=$?; echo $rc >"$ci_dir/$lane_name.rc"; since "$lane_start" >"$ci_dir/$lane_name.seconds"
          ((rc == 0)) || echo "error: lane $lane_name ended with exit $rc in or after ${step_name:-its start}"' EXIT
    lane_name=$name step_name=
    "$@"
  ) >"$ci_dir/$name.log" 2>&1 </dev/null &
  lane_names+=("$name") lane_pids+=($!)
}

since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }

# step WHAT COMMAND [ARGS]: runs the command as a step of the current lane,
# logs and times it, and ends the lane if it fails.
step() {
  local start=$EPOCHREALTIME rc=0
  step_name=$1
  shift
  printf '\n== %s\n' "$step_name"
  "$@" || rc=$?
  printf '%s\t%s\t%s\n' "$lane_name" "$step_name" "$(since "$start")" >>"$ci_dir/times"
  if ((rc)); then
    echo "error: '$step_name' failed (exit $rc)"
    printf '[%6ss] %s: FAILED: %s\n' "$(since "$ci_start")" "$lane_name" "$step_name" >&3
    exit "$rc"
  fi
  printf '[%6ss] %s: %s\n' "$(since "$ci_start")" "$lane_name" "$step_name" >&3
}

# Lanes that need another's result wait for it (wait_ready NAME).
mark_ready() { touch "$ci_dir/$lane_name.ready"; }
wait_ready() {
  # Not running (VISCORA_LANES): what an earlier run left is used.
  [[ " ${lane_names[*]} " == *" $1 "* ]] || return 0
  until [[ -e $ci_dir/$1.ready ]]; do
    [[ ! -e $ci_dir/$1.rc ]] || die "lane $1 ended before $lane_name could use it"
    sleep 1
  done
}

lanes_finish() {
  local name failed=()
  wait "${lane_pids[@]}" || true
  for name in "${lane_names[@]}"; do
    printf '\n######## lane %s\n' "$name"
    cat "$ci_dir/$name.log"
    [[ $(cat "$ci_dir/$name.rc" 2>/dev/null) == 0 ]] || failed+=("$name")
  done
  printf '\n== seconds per step (lanes side by side; %s s in all)\n' "$(since "$ci_start")"
  for name in "${lane_names[@]}"; do
    printf '%s, %s s:\n' "$name" "$(cat "$ci_dir/$name.seconds" 2>/dev/null)"
    awk -F '\t' -v lane="$name" '$1 == lane { printf "%7.1f  %s\n", $3, $2 }' "$ci_dir/times"
  done
  ((${#failed[@]} == 0)) || die "failed lanes: ${failed[*]}"
  echo "all suites passed"
  tests_summary "${lane_names[@]}"
}

# One line for all the suites of the lanes named: the sums of the counts
# that pytest and GoogleTest print at their ends.
tests_summary() {
  local name
  for name in "$@"; do cat "$ci_dir/$name.log"; done | awk '
    /^\[  PASSED  \] [0-9]+ test/ { passed += $4 }
    /^\[  FAILED  \] [0-9]+ test/ { failed += $4 }
    /^\[  SKIPPED \] [0-9]+ test/ { skipped += $4 }
    /^=* *[0-9]+ (passed|failed|skipped|error|errors|deselected)[ ,].* in [0-9.]+s/ {
      for (i = 1; i < NF; i++) {
        word = $(i + 1); sub(/,$/, "", word)
        if (word == "passed") passed += $i
        else if (word == "failed" || word == "error" || word == "errors") failed += $i
        else if (word == "skipped") skipped += $i
      }
    }
    END { printf "tests: %d passed, %d failed, %d skipped\n", passed, failed, skipped }'
}
