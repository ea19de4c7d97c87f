"""Shared fixtures: the reference binary mixture and a factory for variants of it."""

import pytest


def pytest_configure(config):
    # What CI runs where (scripts/test.sh): everything on Python 3.9; the tests
    # that are not numerics, and those marked binding, on the other
    # interpreters and from the wheel; the binding tests under the sanitizers.
    config.addinivalue_line(
        "markers", "numerics: checks the module's numbers (oracles, limits, bit patterns), which depend on the build "
        "and not on the interpreter or the installation")
    config.addinivalue_line(
        "markers", "binding: drives the native binding code (conversions, refusals, arrays, warnings, threads, "
        "signals, pickling)")


# The reference mixture used throughout: two rigid-sphere species in SI units.
SAMPLE = dict(
    masses=[5.5, 10.1],
    diameters=[[1.5, 2.0], [2.0, 2.5]],
    fractions=[0.3, 0.7],
    temperature=300.0,
    pressure=1e5,
)


def _make(masses=None, diameters=None, fractions=None, temperature=None, pressure=None, order=0):
    import Viscora  # here, so that the suites that need no compiled module run without it

    return Viscora.cpp_Viscora(
        SAMPLE["masses"] if masses is None else masses,
        SAMPLE["diameters"] if diameters is None else diameters,
        SAMPLE["fractions"] if fractions is None else fractions,
        SAMPLE["temperature"] if temperature is None else temperature,
        SAMPLE["pressure"] if pressure is None else pressure,
        order,
    )


@pytest.fixture(scope="session")
def make_mixture():
    """Build a mixture from the reference data, overriding any argument by keyword."""
    return _make


@pytest.fixture(scope="session")
def sample():
    """The reference mixture at order N = 5 (an 11 x 11 system)."""
    return _make(order=5)
