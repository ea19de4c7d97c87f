#!/usr/bin/env bash
# The main job: build and install the module for the default python3, then
# construct a mixture and print its diffusion system.
source "$(dirname "$0")/common.sh"

need_debs cmake ninja-build g++
exe=$(command -v python3) || die "python3 not found"
py=$(venv_with_module "$exe" "")
"$py" "$root/examples/print_system.py" "$@"
