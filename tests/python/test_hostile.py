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



# --- Arguments that numpy would turn into numbers, and objects never built ---

import copy  # noqa: E402
import pickle  # noqa: E402

import numpy as np  # noqa: E402

import viscora  # noqa: E402

AMU = 1.66053906660e-27
BINARY = dict(masses=[4 * AMU, 40 * AMU], diameters=[[2.2e-10, 2.9e-10], [2.9e-10, 3.6e-10]], mole_fractions=[0.5, 0.5],
              temperature=300.0, pressure=1e5)
TERNARY = dict(masses=[4 * AMU, 20 * AMU, 40 * AMU],
               diameters=[[2.2e-10, 2.4e-10, 2.9e-10], [2.4e-10, 2.6e-10, 3.1e-10], [2.9e-10, 3.1e-10, 3.6e-10]],
               mole_fractions=[0.5, 0.3, 0.2], temperature=300.0, pressure=1e5)

# numpy's float64 conversion reads True as 1, drops an imaginary part, parses "300", counts days since 1970
# and computes masked values.
NON_REAL = [
    ("mole_fractions", np.array([0.5 + 1j, 0.5])),
    ("mole_fractions", np.array([True, False])),
    ("mole_fractions", [True, False]),
    ("mole_fractions", ["0.5", "0.5"]),
    ("mole_fractions", np.array([[0.5, 0.5], [1, False]], dtype=object)),
    ("temperature", np.array([300 + 1j])),
    ("temperature", True),
    ("pressure", np.array(["1e5"])),
    ("masses", [True, 40 * AMU]),
    ("temperature", np.array(["2020-01-01"], dtype="datetime64[D]")),
    ("temperature", np.ma.masked_array([300.0, 400.0], mask=[False, True])),
]


def _with(base, name, value, count):
    args = dict(base)
    if name == "mole_fractions" and count == 3 and np.ndim(value) == 1:
        value = list(value) + [0.0]
    if name == "masses" and count == 3:
        value = list(value) + [40 * AMU]
    args[name] = value
    return args


@pytest.mark.parametrize("name, value", NON_REAL)
@pytest.mark.parametrize("solver", ["package", "native", "multicomponent"])
def test_bools_complex_numbers_and_strings_are_refused_naming_the_argument(solver, name, value):
    if solver == "package":
        call_ = lambda: viscora.transport_coefficients(**_with(BINARY, name, value, 2), order=1)  # noqa: E731
    elif solver == "native":
        if name == "masses":
            pytest.skip("the native binary solvers read the masses as the design's class does")
        call_ = lambda: Viscora.transport_coefficients(**_with(BINARY, name, value, 2), order=1)  # noqa: E731
    else:
        call_ = lambda: Viscora.multicomponent_transport(**_with(TERNARY, name, value, 3), order=1)  # noqa: E731
    with pytest.raises(TypeError, match=f"^{name}: "):
        call_()


@pytest.mark.parametrize("order, precision", [(2, "accurate"), (2, "design"), ("converged", "accurate")])
@pytest.mark.parametrize("empty", ["mole_fractions", "temperature"])
def test_an_empty_sweep_gives_empty_arrays(order, precision, empty):
    args = dict(BINARY, **{empty: np.zeros((0, 2)) if empty == "mole_fractions" else np.zeros(0)})
    got = viscora.transport_coefficients(**args, order=order, precision=precision)
    assert got.D12.shape == (0,) and got.order.shape == (0,)
    assert (got.viscosity is None) == (precision == "design")
    assert (got.errors is not None) == (order == "converged")


@pytest.mark.parametrize("order, max_order, error, match", [
    (3.0, None, TypeError, "^order: "),
    (True, None, TypeError, "^order: "),
    (None, None, TypeError, "^order: "),
    (2**40, None, ValueError, "^order: "),
    ("converged", 3.5, TypeError, "^max_order: "),
    ("converged", 2**40, ValueError, "^max_order: "),
])
def test_native_orders_that_are_not_ints_are_refused_naming_the_argument(order, max_order, error, match):
    with pytest.raises(error, match=match):
        Viscora.transport_coefficients(**BINARY, order=order, max_order=max_order)


def test_thread_counts_beyond_the_largest_team_are_capped():
    assert viscora.diffusion_coefficient(**BINARY, order=2, threads=10**6) == \
        viscora.diffusion_coefficient(**BINARY, order=2, threads=1)


def _table():
    r = np.geomspace(2.5e-10, 1.5e-9, 20)
    return r, 4e-21 * ((3e-10 / r) ** 12 - (3e-10 / r) ** 6)


MODEL_MAKERS = {
    "RigidSpheres": lambda: viscora.RigidSpheres([2.2e-10, 3.6e-10]),
    "VHS": lambda: viscora.VHS([2.2e-10, 3.6e-10], [0.6, 0.7], 273.0),
    "VSS": lambda: viscora.VSS([[2.2e-10, 2.9e-10], [2.9e-10, 3.6e-10]], 0.7, [1.2, 1.5], 273.0),
    "InversePower": lambda: viscora.InversePower(9, [1e-100, 2e-100]),
    "LennardJones": lambda: viscora.LennardJones([1e-21, 2e-21], [3e-10, 3.5e-10]),
    "TabulatedPotential": lambda: viscora.TabulatedPotential(*_table()),
}


@pytest.mark.parametrize("name", list(MODEL_MAKERS))
@pytest.mark.parametrize("use", ["repr", "==", "pickle", "attribute", "binary solver", "multicomponent solver"])
def test_a_model_made_by_new_alone_is_refused_not_read(name, use):
    cls = getattr(viscora, name)
    model = cls.__new__(cls)
    uses = {
        "repr": lambda: repr(model),
        "==": lambda: model == MODEL_MAKERS[name](),
        "pickle": lambda: pickle.dumps(model),
        "attribute": lambda: [getattr(model, a) for a in dir(cls) if isinstance(getattr(cls, a, None), property)],
        "binary solver": lambda: Viscora.transport_coefficients(**dict(BINARY, diameters=model), order=1),
        "multicomponent solver": lambda: Viscora.multicomponent_transport(**dict(TERNARY, diameters=model), order=1),
    }
    with pytest.raises(TypeError, match="never initialised"):
        uses[use]()


@pytest.mark.parametrize("name", list(MODEL_MAKERS))
def test_a_model_keeps_its_parameters_whatever_is_done_to_the_lists(name):
    model = MODEL_MAKERS[name]()
    kept = pickle.dumps(model)
    for attribute in ("diameters", "omega", "alpha", "force_constants", "epsilon", "sigma", "r", "V"):
        value = getattr(model, attribute, None)
        if isinstance(value, list):
            value.append(value[0])
    for part in model.__getstate__():
        if isinstance(part, list):
            part.reverse()
    assert pickle.dumps(model) == kept
    assert pickle.loads(kept) == model and copy.deepcopy(model) == model


def test_a_table_keeps_the_values_it_was_built_from():
    r, V = _table()
    table = viscora.TabulatedPotential(r, V)
    before = pickle.dumps(table)
    V *= 2
    r[::-1].sort()
    assert pickle.dumps(table) == before
    assert table == viscora.TabulatedPotential(*_table()) and table.V == list(_table()[1])


@pytest.mark.parametrize("cls, use", [
    (Viscora.Fac, lambda o: o.eval()),
    (Viscora.Fac, repr),
    (Viscora.Product, lambda o: o.eval()),
    (Viscora.Product, lambda o: pickle.dumps(o)),
    (Viscora.cpp_Viscora, lambda o: o.A_matrix),
    (Viscora.cpp_Viscora, lambda o: o.A_prime(1, 1, 1, 1)),
    (Viscora.cpp_Viscora, lambda o: o.H_i(1, 1, 21)),
    (Viscora.cpp_Viscora, repr),
], ids=["Fac.eval", "Fac.repr", "Product.eval", "Product.pickle", "cpp_Viscora.A_matrix", "cpp_Viscora.A_prime",
        "cpp_Viscora.H_i", "cpp_Viscora.repr"])
def test_an_arithmetic_object_or_mixture_made_by_new_alone_is_refused(cls, use):
    with pytest.raises(TypeError, match="never initialised"):
        use(cls.__new__(cls))


# The geometric mean of per-species values, sqrt(K1 K2), where the product itself overflows or underflows.
@pytest.mark.parametrize("K", [1e200, 1e-200])
def test_per_species_force_constants_mix_beyond_the_range_of_their_product(K):
    per_species = Viscora.InversePower(5, [K, K])
    matrix = Viscora.InversePower(5, [[K, K], [K, K]])
    assert Viscora.transport_coefficients(**dict(BINARY, diameters=per_species), order=1) == \
        Viscora.transport_coefficients(**dict(BINARY, diameters=matrix), order=1)


@pytest.mark.parametrize("epsilon", [1e300, 1e-300])
def test_per_species_well_depths_mix_beyond_the_range_of_their_product(epsilon):
    assert Viscora.LennardJones([epsilon, epsilon], [3e-10, 3e-10]).epsilon == [epsilon, epsilon]


# Python's own reduction for protocols 0 and 1 called a base that pybind11 cannot allocate: the process aborted.
@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("make", [
    *MODEL_MAKERS.values(),
    lambda: Viscora.Fac(5),
    lambda: Viscora.Product(2.5),
    lambda: Viscora.cpp_Viscora(*SAMPLE[:5], 2),
], ids=[*MODEL_MAKERS, "Fac", "Product", "cpp_Viscora"])
def test_every_object_pickles_at_every_protocol(make, protocol):
    obj = make()
    again = pickle.loads(pickle.dumps(obj, protocol=protocol))
    assert type(again) is type(obj) and repr(again) == repr(obj)
