"""The portable walk, forced with VISCORA_SIMD=baseline, gives the bits of the one the processor picks.

The walk is chosen once per process, so each runs in a process of its own.
"""

import json
import os
import subprocess
import sys

import pytest

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

DESIGN_VALUES = """
import json, Viscora
m = Viscora.cpp_Viscora([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5, 12)
values = [v for row in m.A_matrix for v in row] + m.delta_vector
values += [m.A(30, 28, 40, 3), m.A_prime(25, 30, 20, 5), m.A_trippleprime(40, 40, 3, 2)]
print(json.dumps([v.hex() for v in values]))
"""


def _values(setting, cwd):
    env = {k: v for k, v in os.environ.items() if k != "VISCORA_SIMD"}
    if setting is not None:
        env["VISCORA_SIMD"] = setting
    run = subprocess.run([sys.executable, "-c", DESIGN_VALUES], env=env, cwd=cwd, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def test_both_walks_give_the_same_bits(tmp_path):
    chosen = _values(None, tmp_path)
    assert len(chosen) == 25 * 25 + 25 + 3
    assert _values("baseline", tmp_path) == chosen
