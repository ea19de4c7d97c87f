"""Every Python-visible callable, driven with random and hostile arguments.

Each call must either return or raise an ordinary Python exception; a crash,
a hang or a corrupted object fails the run. After an error the objects must
hold what they held before.
"""
import math

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import Viscora

# Drives the binding code: CI runs it on every interpreter, from the wheel and under the sanitizers.
pytestmark = pytest.mark.binding

EXPECTED = (TypeError, ValueError, OverflowError, MemoryError)

# Integers around every boundary that matters: small indices, the factor
# capacity, the index limit 2**26, the 32-bit range and far beyond it.
# (Orders are drawn separately: a valid large order is a long computation.)
edges = [0, 1, 2, 20, 21, 999, 1000, 1001, 1002, 2**26, 2**26 + 1, 2**30, 2**31 - 1, 2**31, 2**63, 2**64]
integers = st.one_of(
    st.integers(-12, 12),
    st.sampled_from(edges + [-e for e in edges]),
    st.integers(-(2**70), 2**70),
)
floats = st.floats(allow_nan=True, allow_infinity=True)
hostile = st.one_of(
    integers,
    floats,
    st.none(),
    st.booleans(),
    st.text(max_size=3),
    st.binary(max_size=3),
    st.lists(floats, max_size=3),
    st.just(object()),
)
vectors = st.one_of(st.lists(st.one_of(floats, integers), max_size=4), st.tuples(floats, floats), hostile)
matrices = st.one_of(st.lists(st.lists(st.one_of(floats, integers), max_size=4), max_size=4), vectors)

SAMPLE = ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5, 3)
fast = settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def call(f, *args):
    try:
        return f(*args)
    except EXPECTED:
        return None


@pytest.fixture(scope="module")
def mixture():
    return Viscora.cpp_Viscora(*SAMPLE)


def snapshot(obj):
    return (
        obj.A_matrix,
        obj.delta_vector,
        obj.A_prime(1, 1, 1, 1),
        obj.A_prime(2, 3, 2, 2),
        obj.H_i(1, 1, 21),
        obj.H_ij(1, 2, 21),
    )


@fast
@given(args=st.lists(hostile, max_size=5))
def test_arithmetic_callables_return_or_raise(args):
    for f in (Viscora.ipow, Viscora.Product, Viscora.Fac, Viscora.cpp_tests):
        result = call(f, *args)
        if isinstance(result, (Viscora.Product, Viscora.Fac)):
            call(result.eval)


@fast
@given(base=integers, power=integers)
def test_ipow_returns_a_product_or_raises(base, power):
    product = call(Viscora.ipow, base, power)
    if product is not None:
        value = product.eval()
        assert isinstance(value, float)


@fast
@given(n=integers)
def test_factorials_evaluate_or_raise(n):
    fac = call(Viscora.Fac, n)
    if fac is not None:
        value = call(fac.eval)
        assert value is None or value == math.factorial(max(n, 0))
        assert isinstance(call(Viscora.Product, fac), (Viscora.Product, type(None)))


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(
    masses=vectors,
    diameters=matrices,
    fractions=vectors,
    temperature=hostile,
    pressure=hostile,
    order=st.one_of(
        st.integers(-3, 3),
        st.sampled_from([83, 2**30 - 1, 2**30, 2**31 - 1, 2**31, -(2**31), 2**64]),
        floats,
        st.none(),
        st.text(max_size=2),
    ),
)
def test_construction_returns_or_raises(masses, diameters, fractions, temperature, pressure, order):
    obj = call(Viscora.cpp_Viscora, masses, diameters, fractions, temperature, pressure, order)
    if obj is not None:
        size = 2 * order + 1
        assert len(obj.A_matrix) == size and len(obj.delta_vector) == size


@pytest.mark.parametrize("method", ["A", "A_prime", "A_trippleprime", "H_ij", "H_i", "H_simple"])
@fast
@given(args=st.lists(st.one_of(integers, hostile), min_size=0, max_size=5))
def test_methods_return_or_raise_and_leave_the_mixture_unchanged(mixture, method, args):
    before = snapshot(mixture)
    result = call(getattr(mixture, method), *args)
    assert result is None or isinstance(result, float)
    assert snapshot(mixture) == before


@fast
@given(p=integers, q=integers, code=st.sampled_from([12, 21, 1, 2, 0, -(2**31)]))
def test_failed_species_two_integrals_leave_later_results_unchanged(mixture, p, q, code):
    before = mixture.A_prime(1, 1, 1, 1)
    for method in (mixture.H_i, mixture.H_ij, mixture.H_simple):
        call(method, p, q, code)
    assert mixture.A_prime(1, 1, 1, 1) == before

