"""A build for Python 3.9 refuses to load into a newer interpreter.

A 3.10 interpreter only loads extension files named with its own tag or plainly
`Viscora.so`, so the installed 3.9 build is copied under the plain name into a
scratch directory and imported from there in a subprocess.
"""

import json
import os
import shutil
import subprocess

import pytest

PY39 = os.environ.get("VISCORA_PY39", "/work/main/.venv-3.9/bin/python")
PY310 = os.environ.get("VISCORA_PY310", "/root/.pyenv/versions/3.10.13/bin/python")

IMPORT_AND_REPORT = """
import json, sys
sys.path.insert(0, sys.argv[1])
try:
    import Viscora
except ImportError as error:
    report = {"error": type(error).__name__, "message": str(error)}
else:
    report = {"file": Viscora.__file__, "self_check": Viscora.cpp_tests()}
report["version"] = sys.version
print(json.dumps(report))
"""


def _interpreter_or_skip(path, what):
    if os.path.isfile(path) and os.access(path, os.X_OK):
        return path
    reason = f"{what} interpreter not found at {path}"
    if os.environ.get("CI"):
        pytest.fail(reason)
    pytest.skip(reason)


def _run(interpreter, *args, cwd):
    return subprocess.run([interpreter, *args], capture_output=True, text=True, cwd=cwd, timeout=120)


@pytest.fixture(scope="module")
def py39_build(tmp_path_factory):
    interpreter = _interpreter_or_skip(PY39, "Python 3.9")
    scratch = tmp_path_factory.mktemp("py39")
    found = _run(interpreter, "-c", "import sys, Viscora; print(sys.version_info[:2]); print(Viscora.__file__)",
                 cwd=scratch)
    if found.returncode != 0:
        reason = f"Viscora is not installed for {interpreter}: {found.stderr.strip()}"
        if os.environ.get("CI"):
            pytest.fail(reason)
        pytest.skip(reason)
    version, path = found.stdout.split("\n")[:2]
    assert version == "(3, 9)", f"{interpreter} is not Python 3.9"
    return path


def test_loading_into_python_310_raises_version_mismatch(py39_build, tmp_path):
    interpreter = _interpreter_or_skip(PY310, "Python 3.10")
    shutil.copyfile(py39_build, tmp_path / "Viscora.so")
    run = _run(interpreter, "-c", IMPORT_AND_REPORT, str(tmp_path), cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout)
    assert report["version"].startswith("3.10.")
    assert report.get("error") == "ImportError", report
    assert report["message"] == (
        "Python version mismatch: module was compiled for Python 3.9, "
        f"but the interpreter version is incompatible: {report['version']}."
    )


def test_the_same_build_loads_into_python_39(py39_build, tmp_path):
    # The copy itself is intact: its own interpreter imports it and passes the self-check.
    shutil.copyfile(py39_build, tmp_path / "Viscora.so")
    run = _run(PY39, "-c", IMPORT_AND_REPORT, str(tmp_path), cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    report = json.loads(run.stdout)
    assert report["version"].startswith("3.9.")
    assert (report.get("file"), report.get("self_check")) == (str(tmp_path / "Viscora.so"), 0), report
