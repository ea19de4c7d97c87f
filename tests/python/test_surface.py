"""What the module tells about itself: docstrings, signatures, reprs, its version, and pickling."""

import copy
import importlib.metadata
import inspect
import multiprocessing
import pathlib
import pickle
import re
import struct
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pytest

import Viscora
from Viscora import Fac, Product, cpp_Viscora, ipow

# Drives the binding code: CI runs it on every interpreter, from the wheel and under the sanitizers.
pytestmark = pytest.mark.binding

SAMPLE = ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5)
PYPROJECT = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"


def public_callables():
    """Every public function and class of the module, and every public method and property of its classes."""
    found = []
    for name, value in vars(Viscora).items():
        if name.startswith("_"):
            continue
        found.append((name, value))
        if inspect.isclass(value):
            for attr, member in vars(value).items():
                if not attr.startswith("_") or attr == "__init__":
                    found.append((f"{name}.{attr}", member))
    return found


CALLABLES = public_callables()
NATIVE = [(n, v) for n, v in CALLABLES if n != "TransportCoefficients" and not n.startswith("TransportCoefficients.")]


def bits(values):
    """The bit patterns of nested lists of floats, so that -0.0, 0.0 and NaNs compare exactly."""
    if isinstance(values, list):
        return [bits(v) for v in values]
    return struct.pack("<d", values)


# ---------------------------------------------------------------- introspection


@pytest.mark.parametrize("name, obj", CALLABLES, ids=[n for n, _ in CALLABLES])
def test_every_public_name_has_a_docstring_beyond_its_signature(name, obj):
    doc = inspect.getdoc(obj) or ""
    text = [line for line in doc.splitlines() if line.strip() and not re.match(r"^\w+\(.*\)( -> .*)?$", line)]
    text = [line for line in text if line not in ("Overloaded function.",) and not re.match(r"^\d+\. ", line)]
    assert text, f"{name} has no description: {doc!r}"


@pytest.mark.parametrize("name, obj", NATIVE, ids=[n for n, _ in NATIVE])
def test_signatures_name_their_parameters_and_no_native_types(name, obj):
    doc = obj.__doc__ or ""
    assert not re.search(r"\barg\d+\b", doc), doc
    assert "::" not in doc, doc


@pytest.mark.parametrize(
    "obj, signature",
    [
        (ipow, "ipow(base: int, exponent: int, /) -> Viscora.Product"),
        (Product.__init__, "__init__(self: Viscora.Product, factorial: Viscora.Fac, /) -> None"),
        (Fac.__init__, "__init__(self: Viscora.Fac, n: int, /) -> None"),
        (cpp_Viscora.A, "A(self: Viscora.cpp_Viscora, p: int, q: int, r: int, l: int, /) -> float"),
        (cpp_Viscora.H_simple, "H_simple(self: Viscora.cpp_Viscora, p: int, q: int, i: int, /) -> float"),
    ],
    ids=["ipow", "Product-Fac", "Fac", "A", "H_simple"],
)
def test_positional_only_signatures_show_names_and_python_types(obj, signature):
    assert re.search(r"^(\d\. )?" + re.escape(signature) + "$", obj.__doc__, flags=re.MULTILINE), obj.__doc__


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: Fac(5), "Fac(5)"),
        (lambda: Fac(-3), "Fac(-3)"),
        (lambda: Product(Fac(4)), "Product(ints=[2, 3, 4], reals=[])"),
        (lambda: Product(2.5), "Product(ints=[], reals=[2.5])"),
        (lambda: ipow(-2, -1), "Product(ints=[], reals=[-0.5])"),
        (lambda: cpp_Viscora(*SAMPLE, 5),
         "cpp_Viscora(masses=[5.5, 10.1], diameters=[[1.5, 2.0], [2.0, 2.5]], mole_fractions=[0.3, 0.7], "
         "T=300.0, p=100000.0, N=5)"),
        (lambda: cpp_Viscora([1e-27, 6.5e-26, 1], [[3e-10, 3.5e-10], [9.9, 4e-10]], [0.1, 0.9], 273.15, 101325, 0),
         "cpp_Viscora(masses=[1e-27, 6.5e-26, 1.0], diameters=[[3e-10, 3.5e-10], [9.9, 4e-10]], "
         "mole_fractions=[0.1, 0.9], T=273.15, p=101325.0, N=0)"),
    ],
    ids=["Fac", "Fac-negative", "Product-of-Fac", "Product-of-float", "ipow-negative", "mixture", "mixture-as-given"],
)
def test_repr_shows_what_the_object_is(make, expected):
    assert repr(make()) == expected


def test_version_is_the_package_version():
    stated = re.search(r'^version = "([^"]+)"$', PYPROJECT.read_text(), flags=re.MULTILINE).group(1)
    assert Viscora.__version__ == importlib.metadata.version("viscora") == stated


# ---------------------------------------------------------------- numpy inputs (the stub's types)


def test_numpy_arrays_are_taken_like_lists():
    masses, diameters, fractions, t, p = SAMPLE
    from_lists = cpp_Viscora(masses, diameters, fractions, t, p, 3)
    from_arrays = cpp_Viscora(np.array(masses), np.array(diameters), np.array(fractions), t, p, 3)
    assert bits(from_arrays.A_matrix) == bits(from_lists.A_matrix)
    si = ([1e-27, 6.5e-26], [[3e-10, 3.5e-10], [3.5e-10, 4e-10]], [0.25, 0.75], 300.0, 1e5, 4)
    arrays = (np.array(si[0]), [np.array(row) for row in si[1]], np.array(si[2]), *si[3:])
    assert Viscora.diffusion_coefficient(*arrays) == Viscora.diffusion_coefficient(*si)


# ---------------------------------------------------------------- pickling


@pytest.mark.parametrize("protocol", [2, pickle.HIGHEST_PROTOCOL])
@pytest.mark.parametrize(
    "args",
    [SAMPLE + (4,), ([5.5, 10.1, 99.0], [[1.5, 2.0, 7.0], [9.9, 2.5, 7.0]], [0.3, 0.7, 0.5], 300.0, 1e5, 2),
     ([1.0, 2.0], [[1.0, 1.0], [1.0, 1.0]], [-0.0, 1.0], 0.0, 1e5, 1)],
    ids=["sample", "extra-entries", "zero-temperature"],
)
def test_mixture_pickles_to_an_equal_object(args, protocol):
    original = cpp_Viscora(*args)
    restored = pickle.loads(pickle.dumps(original, protocol))
    assert type(restored) is cpp_Viscora and restored is not original
    assert bits(list(restored.__getstate__()[:5])) == bits(list(original.__getstate__()[:5]))
    assert restored.__getstate__()[5] == original.__getstate__()[5] == args[5]
    assert repr(restored) == repr(original)
    assert bits(restored.A_matrix) == bits(original.A_matrix)
    assert bits(restored.delta_vector) == bits(original.delta_vector)
    assert bits(restored.H_i(3, 2, 21)) == bits(original.H_i(3, 2, 21))


def test_mixture_state_is_its_inputs_as_given():
    assert cpp_Viscora(*SAMPLE, 2).__getstate__() == (*SAMPLE, 2)


def test_mixture_copies_are_rebuilt_alike():
    original = cpp_Viscora(*SAMPLE, 2)
    for clone in (copy.copy(original), copy.deepcopy(original)):
        assert clone is not original and bits(clone.A_matrix) == bits(original.A_matrix)


@pytest.mark.parametrize("state", [(), SAMPLE, SAMPLE + (2, 0), ("ab",) + SAMPLE[1:] + (2,)],
                         ids=["empty", "short", "long", "wrong-kind"])
def test_mixture_state_of_the_wrong_shape_is_refused(state):
    obj = cpp_Viscora.__new__(cpp_Viscora)
    with pytest.raises(TypeError):
        obj.__setstate__(state)


def test_mixture_state_is_checked_like_the_constructor_arguments():
    obj = cpp_Viscora.__new__(cpp_Viscora)
    with pytest.raises(ValueError, match=r"\b82\b"):
        obj.__setstate__(SAMPLE + (83,))


def _system_in_child(mixture):
    """Runs in a spawned process: the mixture arrives pickled and goes back the same way."""
    return mixture, mixture.A_matrix, mixture.delta_vector


def test_mixtures_cross_process_boundaries():
    mixtures = [cpp_Viscora(*SAMPLE, 2), cpp_Viscora([1.0, 40.0], [[3.0, 2.0], [2.0, 1.0]], [0.9, 0.1], 10.0, 1e3, 1)]
    with ProcessPoolExecutor(max_workers=2, mp_context=multiprocessing.get_context("spawn")) as pool:
        results = list(pool.map(_system_in_child, mixtures))
    for original, (back, matrix, delta) in zip(mixtures, results):
        assert repr(back) == repr(original)
        assert bits(matrix) == bits(back.A_matrix) == bits(original.A_matrix)
        assert bits(delta) == bits(original.delta_vector)


@pytest.mark.parametrize(
    "make",
    [lambda: Product(Fac(1001)), lambda: ipow(-3, 3), lambda: Product(float("nan")), lambda: Product(-0.0),
     lambda: Product(2**40)],
    ids=["full", "ipow", "nan", "minus-zero", "large-int"],
)
def test_product_pickles_to_the_same_factors(make):
    original = make()
    restored = pickle.loads(pickle.dumps(original))
    assert type(restored) is Product and repr(restored) == repr(original)
    (ints, reals), (ints_back, reals_back) = original.__getstate__(), restored.__getstate__()
    assert ints_back == ints and bits(reals_back) == bits(reals)
    assert bits(restored.eval()) == bits(original.eval())


@pytest.mark.parametrize("n", [-(2**31), 0, 7, 2**31 - 1])
def test_fac_pickles_to_the_same_n(n):
    restored = pickle.loads(pickle.dumps(Fac(n)))
    assert type(restored) is Fac and repr(restored) == f"Fac({n})"


def test_product_state_past_capacity_is_refused():
    obj = Product.__new__(Product)
    with pytest.raises(ValueError, match=r"Product capacity exceeded: at most 1000 integer"):
        obj.__setstate__(([2] * 1001, []))
