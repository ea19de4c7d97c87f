#!/usr/bin/env bash
# Every test: the C++ suite on both kernel walks; the Python suite (with the
# installed command and the installed stub) on each supported interpreter,
# built from the checkout and, for one of them, from the wheel a user
# installs; then both suites once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs what it needs; any suite that cannot
# run fails the run.
source "$(dirname "$0")/common.sh"

need_debs cmake ninja-build g++ pkg-config libgtest-dev libmpfr-dev libgmp-dev libeigen3-dev

cd "$root"
echo "== C++ tests"
cmake --preset tests >/dev/null
cmake --build build/tests
build/tests/tests/cpp/viscora_tests --gtest_brief=1
echo "== C++ tests on the portable walk"
VISCORA_SIMD=baseline build/tests/tests/cpp/viscora_tests --gtest_brief=1

pythons=(${VISCORA_PYTHONS:-3.9 3.13})
for v in "${pythons[@]}"; do
  echo "== Python $v, installed from the checkout"
  exe=$(find_python "$v") || die "Python $v not found (set VISCORA_PYTHONS to choose others)"
  py=$(venv_with_module "$exe" "[test]")
  export VISCORA_PY39=${VISCORA_PY39:-}
  [[ $v == 3.9 ]] && VISCORA_PY39=$py
  py310=$(find_python 3.10) && export VISCORA_PY310=$py310
  (cd "$root/tests/python" && "$py" -m pytest -q -p no:cacheprovider .)
done

v=${VISCORA_WHEEL_VERSION:-3.11}
echo "== Python $v, installed from the wheel into a fresh environment"
exe=$(find_python "$v") || die "Python $v not found (set VISCORA_WHEEL_VERSION to choose another)"
rm -rf build/wheel build/venv-wheel
wheel=$(VISCORA_WHEEL_PYTHON=$exe bash scripts/wheel.sh build/wheel)
echo "built $wheel"
"$exe" -m venv build/venv-wheel
py=$root/build/venv-wheel/bin/python
"$py" -m pip install -q --upgrade pip
# Binary packages only: pip refuses anything it would have to build, so
# no compiler and no MPFR headers take part.
"$py" -m pip install -q --only-binary=:all: "$wheel[test]" || die "installing the wheel failed"
# MPFR and GMP are loaded from the wheel's own copies.
(cd /tmp && "$py" -c '
import sys, Viscora
libs = sorted({line.split()[-1] for line in open("/proc/self/maps") if "libmpfr" in line or "libgmp" in line})
print("\n".join(libs))
sys.exit(len(libs) < 2 or any("/viscora.libs/" not in lib for lib in libs))') \
  || die "the installed wheel does not load its own MPFR and GMP"
(cd "$root/tests/python" && "$py" -m pytest -q -p no:cacheprovider .)

echo "== C++ tests under sanitizers"
cmake --preset sanitize >/dev/null
cmake --build build/sanitize
build/sanitize/tests/cpp/viscora_tests --gtest_brief=1

echo "== Python suite under sanitizers"
exe=$(find_python 3.11) || exe=$(command -v python3)
py=$(venv_with_module "$exe" "[test]" -sanitize -C cmake.define.VISCORA_SANITIZE=ON \
  -C cmake.build-type=RelWithDebInfo -C build-dir=build/skbuild-sanitize)
# The interpreter itself is not instrumented: the runtimes come first, and
# leaks are not reported (the interpreter keeps its objects at exit).
# The type checks (mypy and stubtest in processes of their own) are left out.
(cd tests/python && LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 "$py" -m pytest -q -p no:cacheprovider \
  --ignore=test_types.py .)

echo "all suites passed"
