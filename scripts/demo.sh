#!/usr/bin/env bash
# The main job: build and install the module for the default python3, print
# the diffusion system of a helium-argon mixture at N = 1, then the
# convergence of its diffusion coefficient in N. Arguments go to the
# convergence example (see: scripts/demo.sh --help).
source "$(dirname "$0")/common.sh"

need_debs cmake ninja-build g++ pkg-config libmpfr-dev libgmp-dev libeigen3-dev
exe=$(command -v python3) || die "python3 not found"
py=$(venv_with_module "$exe" "[plot]")
if [[ " $* " != *" --help "* && " $* " != *" -h "* ]]; then
  "$py" "$root/examples/print_system.py" 1
  echo
fi
"$py" "$root/examples/diffusion_convergence.py" "$@"
