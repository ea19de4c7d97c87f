#!/usr/bin/env bash
# Every test: the C++ suite, then the Python suite on each supported
# interpreter. Installs what it needs; any suite that cannot run fails the run.
source "$(dirname "$0")/common.sh"

need_debs cmake ninja-build g++ libgtest-dev

echo "== C++ tests"
cmake -S "$root" -B "$root/build/tests" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVISCORA_MODULE=OFF -DVISCORA_TESTS=ON -DVISCORA_WERROR=ON >/dev/null
cmake --build "$root/build/tests"
"$root/build/tests/tests/cpp/viscora_tests" --gtest_brief=1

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
echo "all suites passed"
