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
