"""What the module tells about itself: docstrings, signatures, reprs and its version."""

import importlib.metadata
import inspect
import pathlib
import re

import pytest

import Viscora
from Viscora import Fac, Product, cpp_Viscora, ipow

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
