#!/usr/bin/env bash
# Every test, each once, in lanes that run side by side:
#   cpp           the C++ suite; the portable kernel walk on the tests that
#                 depend on the walk; the C++ library installed into
#                 build/prefix and the example in examples/cpp built against
#                 it and run; the benchmarks built (and one run briefly)
#   cpp-sanitize  the C++ suite under AddressSanitizer and UBSan
#   py<first>-numerics, py<first>-rest
#                 the whole Python suite on the first of VISCORA_PYTHONS
#                 (3.9), installed from the checkout: the numerics in one
#                 lane, the other tests in the other
#   py<others>    the tests that are not numerics, and the binding ones, on
#                 the others (3.13), installed from the checkout
#   wheel         the same from the wheel a user installs (3.11), in a
#                 fresh environment that loads its own MPFR and GMP
#   py-sanitize   the binding tests under both sanitizers: the native code
#                 that the C++ suite does not reach
# Each lane logs into build/ci/; the logs are printed in this order when all
# have finished, then each step's time. Installs what it needs; any suite
# that cannot run fails the run.
source "$(dirname "$0")/common.sh"

need_debs cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libmpfr-dev libgmp-dev libeigen3-dev

cd "$root"
pythons=(${VISCORA_PYTHONS:-3.9 3.13})
wheel_version=${VISCORA_WHEEL_VERSION:-3.11}
full=${pythons[0]}
for v in "${pythons[@]}" "$wheel_version" 3.10 3.11; do
  find_python "$v" >/dev/null || die "Python $v not found (VISCORA_PYTHONS and VISCORA_WHEEL_VERSION choose others)"
done
# The suites marked in tests/python/conftest.py.
surface="not numerics or binding"
# The suites of the accurate precision, which evaluates no cancellation walk.
walk_independent="*BracketSums*:*HighOrderMixedSums*:Bound.*:AccurateSystem.*:*UnphysicalState*:*Viscosity*:*LargeOrders*"
walk_independent+=":*SoftSphereIntegrals*:*ModelSums*:*InversePowerAngular*:*RigidSphereRecovery*:MaxwellMolecules.*"
walk_independent+=":BracketTables.*:TeamSize.*:UmbrellaHeader.*"
# Seven lanes share the machine: each build takes a share of its cores.
build_jobs=$(( $(nproc) / 3 > 2 ? $(nproc) / 3 : 2 ))
export CMAKE_BUILD_PARALLEL_LEVEL=$build_jobs
# test_import_version loads the first interpreter's build into Python 3.10.
py_full=$root/build/venv-$full/bin/python
export VISCORA_PY39=$py_full VISCORA_PY310=$(find_python 3.10)

preset() { cmake --preset "$1" && cmake --build "build/$1"; }

# The C++ library installed alone, and a program built against the
# installation (warnings are errors in its own code).
install_and_build_example() {
  rm -rf build/prefix build/example
  cmake --install build/tests --prefix build/prefix --component development &&
    cmake -S examples/cpp -B build/example -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_PREFIX_PATH=$root/build/prefix" \
      "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wconversion -Werror" &&
    cmake --build build/example
}

lane_cpp() {
  step "build the C++ tests" preset tests
  step "C++ tests" build/tests/tests/cpp/viscora_tests --gtest_brief=1
  step "C++ tests that depend on the walk, on the portable walk" \
    env VISCORA_SIMD=baseline build/tests/tests/cpp/viscora_tests --gtest_brief=1 "--gtest_filter=-$walk_independent"
  step "install the C++ library, build the example against it" install_and_build_example
  step "run the example" build/example/converged 0.5 1e-8
  step "build the benchmarks" preset bench
  step "run one briefly" build/bench/benchmarks/system_bench 3 --threads 1 --straightforward-up-to 3
}

lane_cpp_sanitize() {
  step "build the C++ tests with sanitizers" preset sanitize
  step "C++ tests under sanitizers" build/sanitize/tests/cpp/viscora_tests --gtest_brief=1
}

# suite [NAME=VALUE ...] PYTHON [PYTEST ARGS]: the Python suite of
# tests/python, in that environment.
suite() {
  local vars=()
  while [[ $1 == *=* ]]; do vars+=("$1"); shift; done
  local py=$1
  shift
  (cd "$root/tests/python" && env "${vars[@]}" "$py" -m pytest -q -p no:cacheprovider "$@" .)
}

# The whole suite on the first interpreter, in two lanes that share its
# installation: the numerics, and the rest.
lane_py_numerics() {
  step "install the module for Python $full" venv_with_module "$(find_python "$full")" "[test]"
  mark_ready
  step "Python $full: numerics" suite "$py_full" -m numerics
}

lane_py_rest() {
  wait_ready "py$full-numerics"
  step "Python $full: not numerics" suite "$py_full" -m "not numerics"
}

lane_py_surface() {
  local v=$1
  step "install the module for Python $v" venv_with_module "$(find_python "$v")" "[test]"
  wait_ready "py$full-numerics"
  step "Python $v: $surface" suite "$root/build/venv-$v/bin/python" -m "$surface"
}

# The wheel for one interpreter, installed into a fresh environment from
# binary packages only: pip refuses anything it would have to build, so no
# compiler and no MPFR headers take part.
install_wheel() {
  local exe=$1
  rm -rf build/wheel build/venv-wheel
  VISCORA_WHEEL_PYTHON=$exe bash scripts/wheel.sh build/wheel &&
    "$exe" -m venv build/venv-wheel &&
    build/venv-wheel/bin/python -m pip install -q --upgrade pip &&
    build/venv-wheel/bin/python -m pip install -q --only-binary=:all: "$(ls build/wheel/viscora-*.whl)[test]"
}

# MPFR and GMP are loaded from the wheel's own copies.
loads_its_own_libraries() {
  (cd /tmp && "$1" -c '
import sys, Viscora
libs = sorted({line.split()[-1] for line in open("/proc/self/maps") if "libmpfr" in line or "libgmp" in line})
print("\n".join(libs))
sys.exit(len(libs) < 2 or any("/viscora.libs/" not in lib for lib in libs))')
}

lane_wheel() {
  local py=$root/build/venv-wheel/bin/python
  step "build the wheel for Python $wheel_version, install it" install_wheel "$(find_python "$wheel_version")"
  step "it loads its own MPFR and GMP" loads_its_own_libraries "$py"
  wait_ready "py$full-numerics"
  step "Python $wheel_version from the wheel: $surface" suite "$py" -m "$surface"
}

lane_py_sanitize() {
  # Line tables alone (-g1), as the sanitize preset: the reports name files
  # and lines, and the build is a fifth faster than with full debug
  # information.
  step "install the module with sanitizers" venv_with_module "$(find_python 3.11)" "[test]" -sanitize \
    -C cmake.define.VISCORA_SANITIZE=ON -C cmake.build-type=RelWithDebInfo \
    -C "cmake.define.CMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -C build-dir=build/skbuild-sanitize
  # The interpreter itself is not instrumented: the runtimes come first, and
  # leaks are not reported (the interpreter keeps its objects at exit).
  step "Python binding tests under sanitizers" \
    suite LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 "$root/build/venv-3.11-sanitize/bin/python" -m binding
}

lanes_start
lane cpp lane_cpp
lane cpp-sanitize lane_cpp_sanitize
lane "py$full-numerics" lane_py_numerics
lane "py$full-rest" lane_py_rest
for v in "${pythons[@]:1}"; do lane "py$v" lane_py_surface "$v"; done
lane wheel lane_wheel
lane py-sanitize lane_py_sanitize
lanes_finish
