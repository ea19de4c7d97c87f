#!/usr/bin/env bash
# Every test: the C++ suite, the Python suite (the installed stub checked
# as a user's type checker finds it) on each supported interpreter,
# then both once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Installs what it needs; any suite that cannot run fails the run.
source "$(dirname "$0")/common.sh"

need_debs cmake ninja-build g++ libgtest-dev libmpfr-dev libgmp-dev

cd "$root"
echo "== C++ tests"
cmake --preset tests >/dev/null
cmake --build build/tests
build/tests/tests/cpp/viscora_tests --gtest_brief=1
echo "== C++ tests on the portable walk"
VISCORA_SIMD=baseline build/tests/tests/cpp/viscora_tests --gtest_brief=1

pythons=(${VISCORA_PYTHONS:-3.9 3.11 3.13})
for v in "${pythons[@]}"; do
  echo "== Python $v"
  exe=$(find_python "$v") || die "Python $v not found (set VISCORA_PYTHONS to choose others)"
  py=$(venv_with_module "$exe" "[test]")
  export VISCORA_PY39=${VISCORA_PY39:-}
  [[ $v == 3.9 ]] && VISCORA_PY39=$py
  py310=$(find_python 3.10) && export VISCORA_PY310=$py310
  (cd "$root/tests/python" && "$py" -m pytest -q -p no:cacheprovider .)
done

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
# Type checking runs mypy, not the module, and is left out.
(cd tests/python && LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 "$py" -m pytest -q -p no:cacheprovider \
  --ignore=test_types.py .)

echo "all suites passed"
