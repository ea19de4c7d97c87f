"""The stub as installed: type checkers find it with no configuration.

mypy and stubtest run in a directory of their own with MYPYPATH removed, so
that they see only what the installation put into the environment.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

# A correct call and one whose float result is assigned to a str.
USER_SCRIPT = """\
import Viscora

amu = 1.66053906660e-27
masses = [4.002602 * amu, 39.948 * amu]
diameters = [[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]]
A, delta = Viscora.diffusion_system(masses, diameters, [0.5, 0.5], 300.0, 1e5, 2)
size: int = A.shape[0] + delta.shape[0]
text: str = Viscora.diffusion_coefficient(masses, diameters, [0.5, 0.5], 300.0, 1e5, 2)
"""


# A script that passes numpy arrays, and in misuses() calls that must still be
# rejected: each carries a `type: ignore` that both checkers report when it
# suppresses nothing.
NUMPY_SCRIPT = ROOT / "tests" / "typing" / "numpy_inputs.py"
# basedpyright is pyright with node bundled, so it runs without fetching anything.
PYRIGHT_CONFIG = {"typeCheckingMode": "strict", "reportUnnecessaryTypeIgnoreComment": "error"}


def _run_unconfigured(cwd, *args):
    env = {k: v for k, v in os.environ.items() if k != "MYPYPATH"}
    return subprocess.run([sys.executable, "-m", *args], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=600)


def test_mypy_flags_the_wrong_result_type_and_nothing_else(tmp_path):
    # The examples are checked in the same run: strict, and clean.
    (tmp_path / "user.py").write_text(USER_SCRIPT)
    run = _run_unconfigured(tmp_path, "mypy", "--strict", "user.py", str(ROOT / "examples"))
    *errors, summary = run.stdout.splitlines() or [""]
    assert errors == [
        'user.py:8: error: Incompatible types in assignment (expression has type "float", variable has type "str")'
        "  [assignment]"
    ], run.stdout + run.stderr
    assert summary.startswith("Found 1 error in 1 file (checked "), run.stdout + run.stderr
    assert run.returncode == 1


def test_stub_matches_the_module(tmp_path):
    run = _run_unconfigured(tmp_path, "mypy.stubtest", "Viscora", "--allowlist",
                            str(ROOT / "module" / "stubtest-allowlist.txt"))
    assert run.returncode == 0, run.stdout + run.stderr


def _assert_mypy_passes(tmp_path, script, *flags):
    """A copy of the script in a directory of its own is clean under mypy --strict."""
    shutil.copy(script, tmp_path)
    run = _run_unconfigured(tmp_path, "mypy", "--strict", *flags, script.name)
    assert run.returncode == 0, run.stdout + run.stderr


def _assert_pyright_passes(tmp_path, script):
    """A copy of the script in a directory of its own is clean under strict pyright."""
    shutil.copy(script, tmp_path)
    (tmp_path / "pyrightconfig.json").write_text(json.dumps(PYRIGHT_CONFIG))
    run = _run_unconfigured(tmp_path, "basedpyright", "--pythonpath", sys.executable, script.name)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.splitlines()[-1] == "0 errors, 0 warnings, 0 notes", run.stdout


def test_mypy_takes_numpy_inputs_and_still_rejects_misuses(tmp_path):
    _assert_mypy_passes(tmp_path, NUMPY_SCRIPT)


def test_pyright_takes_numpy_inputs_and_still_rejects_misuses(tmp_path):
    _assert_pyright_passes(tmp_path, NUMPY_SCRIPT)


# The package's own types (inline, PEP 561): the README's examples, sweeps included, type-check, and
# precision="fast", order="convergd", a sweep taken as a float are rejected.
PACKAGE_SCRIPT = ROOT / "tests" / "typing" / "package_usage.py"


def test_mypy_takes_the_package_examples_and_rejects_misuses(tmp_path):
    _assert_mypy_passes(tmp_path, PACKAGE_SCRIPT, "--warn-unused-ignores")


def test_pyright_takes_the_package_examples_and_rejects_misuses(tmp_path):
    _assert_pyright_passes(tmp_path, PACKAGE_SCRIPT)


def test_the_package_itself_type_checks_strictly(tmp_path):
    run = _run_unconfigured(tmp_path, "mypy", "--strict", "-p", "viscora")
    assert run.returncode == 0, run.stdout + run.stderr
