"""Module surface: registrations, the self-check, and the exact-arithmetic bindings."""

import ctypes
import math

import pytest

import Viscora
from Viscora import Fac, Product, ipow

# Drives the binding code: CI runs it on every interpreter, from the wheel and under the sanitizers.
pytestmark = pytest.mark.binding

U = 2.0**-53  # unit roundoff of a double


class IndexAndFloat:
    """Converts to 3 through the index protocol and to 7.5 through float()."""

    def __index__(self):
        return 3

    def __float__(self):
        return 7.5


class FloatOnly:
    def __float__(self):
        return 7.5


def _flush_c_stdio():
    # Output written with C stdio may sit in a buffer; push it to the descriptor.
    ctypes.CDLL(None).fflush(None)


# ---------------------------------------------------------------- module


def test_module_docstring():
    assert Viscora.__doc__ == "This is documentation"


def test_registrations_appear_in_order():
    registered = ["__doc__", "cpp_tests", "ipow", "Product", "Fac", "cpp_Viscora"]
    assert [k for k in vars(Viscora) if k in registered] == registered


def test_public_names_are_the_registered_ones_then_the_solvers():
    public = [k for k in vars(Viscora) if not k.startswith("_")]
    assert public == ["cpp_tests", "ipow", "Product", "Fac", "cpp_Viscora", "RigidSpheres", "VHS", "VSS",
                      "InversePower", "LennardJones", "TabulatedPotential", "TransportCoefficients",
                      "ConvergenceWarning", "PrecisionWarning", "diffusion_system",
                      "diffusion_coefficient", "thermal_diffusion_ratio", "thermal_conductivity", "viscosity",
                      "transport_coefficients", "MulticomponentTransport", "multicomponent_transport"]


def test_self_check_passes_silently(capfd):
    assert Viscora.cpp_tests() == 0
    _flush_c_stdio()
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")


def test_self_check_result_is_an_int_and_repeatable():
    results = [Viscora.cpp_tests() for _ in range(3)]
    assert results == [0, 0, 0]
    assert all(type(r) is int for r in results)


def test_self_check_takes_no_arguments():
    with pytest.raises(TypeError):
        Viscora.cpp_tests(1)


# ---------------------------------------------------------------- Fac


@pytest.mark.parametrize("n", [-(2**31), -5, -1, 0, 1, 2, 3, 5, 10, 19, 20])
def test_fac_eval_is_the_exact_factorial(n):
    value = Fac(n).eval()
    assert type(value) is int
    assert value == (math.factorial(n) if n >= 0 else 1)


def test_fac_eval_largest_value():
    assert Fac(20).eval() == 2432902008176640000 == math.factorial(20)


@pytest.mark.parametrize("n", [21, 22, 100, 2**31 - 1])
def test_fac_eval_beyond_64_bits_overflows(n):
    with pytest.raises(OverflowError):
        Fac(n).eval()


def test_fac_accepts_bool_and_index_objects():
    assert Fac(True).eval() == 1
    assert Fac(IndexAndFloat()).eval() == 6


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((2.0,), {}),
        ((2**31,), {}),
        ((-(2**31) - 1,), {}),
        ((2**40,), {}),
        (("3",), {}),
        ((None,), {}),
        ((FloatOnly(),), {}),
        ((), {}),
        ((2, 3), {}),
        ((), {"n": 3}),
    ],
    ids=["float", "2**31", "below-int32", "2**40", "str", "None", "float-like", "no-arg", "two-args", "keyword"],
)
def test_fac_rejects_arguments_that_fit_no_int(args, kwargs):
    with pytest.raises(TypeError):
        Fac(*args, **kwargs)


def test_fac_instances_take_no_new_attributes():
    with pytest.raises(AttributeError):
        Fac(3).extra = 1


# ---------------------------------------------------------------- Product


@pytest.mark.parametrize(
    "arg, expected",
    [
        (2, 2.0),
        (-7, -7.0),
        (0, 0.0),
        (2**31 - 1, 2147483647.0),
        (-(2**31), -2147483648.0),
        (True, 1.0),
        (False, 0.0),
        (2.0, 2.0),
        (2.5, 2.5),
        (-0.125, -0.125),
        (math.inf, math.inf),
        (2**31, 2147483648.0),
        (2**40, 1099511627776.0),
        (-(2**31) - 1, -2147483649.0),
    ],
)
def test_product_of_a_single_number_evaluates_to_it(arg, expected):
    assert Product(arg).eval() == expected


def test_product_of_nan_is_nan():
    assert math.isnan(Product(math.nan).eval())


def test_product_prefers_the_int_form_in_the_strict_pass():
    # Both overloads could take this object; the int one is tried first and
    # matches without conversion, so the index value (3) wins over float() (7.5).
    assert Product(IndexAndFloat()).eval() == 3.0


def test_product_falls_back_to_the_float_form_when_converting():
    assert Product(FloatOnly()).eval() == 7.5


def test_product_never_truncates_a_float_to_int():
    assert Product(2.75).eval() == 2.75


@pytest.mark.parametrize(
    "args, kwargs",
    [((None,), {}), (("x",), {}), ((b"2",), {}), (([2],), {}), ((2**1100,), {}), ((), {}), ((2, 3), {}),
     ((), {"k": 2})],
    ids=["None", "str", "bytes", "list", "huge-int", "no-arg", "two-args", "keyword"],
)
def test_product_rejects_unconvertible_arguments(args, kwargs):
    with pytest.raises(TypeError):
        Product(*args, **kwargs)


@pytest.mark.parametrize("n", [-5, 0, 1])
def test_product_of_small_factorial_is_empty(n):
    assert Product(Fac(n)).eval() == 1.0


@pytest.mark.parametrize("n", [2, 3, 5, 10, 18, 22])
def test_product_of_factorial_is_exact_while_representable(n):
    # n! has at most 53 significant bits up to 22!, so every partial product is exact.
    assert Product(Fac(n)).eval() == float(math.factorial(n))


@pytest.mark.parametrize("n", [23, 50, 100, 170])
def test_product_of_large_factorial_is_close(n):
    exact = math.factorial(n)
    got = Product(Fac(n)).eval()
    assert abs(got - exact) <= n * U * exact


@pytest.mark.parametrize("n", [171, 200, 1001])
def test_product_eval_overflows_plainly(n):
    # A single product is evaluated by plain multiplication; it may overflow.
    assert Product(Fac(n)).eval() == math.inf


def test_product_holds_exactly_1000_integer_factors():
    assert Product(Fac(1001)).eval() == math.inf  # 2..1001: 1000 factors fit
    with pytest.raises(ValueError, match=r"Product capacity exceeded: at most 1000 "):
        Product(Fac(1002))


def test_product_copies_the_fac_value():
    f = Fac(4)
    p = Product(f)
    assert (p.eval(), f.eval()) == (24.0, 24)


def test_product_has_no_arithmetic_operators():
    with pytest.raises(TypeError):
        Product(2) * Product(3)


def test_product_instances_take_no_new_attributes():
    with pytest.raises(AttributeError):
        Product(2).extra = 1


# ---------------------------------------------------------------- ipow


@pytest.mark.parametrize(
    "base, power, expected",
    [
        (2, 3, 8.0),
        (2, 1, 2.0),
        (5, 0, 1.0),
        (0, 0, 1.0),
        (-1, 0, 1.0),
        (0, 5, 0.0),
        (-1, 3, -1.0),
        (-1, 4, 1.0),
        (-1, 2**31 - 1, -1.0),  # base -1 is a single sign factor, whatever the power
        (-1, 2**31 - 2, 1.0),
        (-3, 3, -27.0),
        (2, -2, 0.25),
        (-1, -3, -1.0),
        (-2, -1, -0.5),
        (0, -1, math.inf),
        (3, -(2**31), 0.0),
        (2, 1000, 2.0**1000),
        (1, 1000, 1.0),
        (4, 500, 2.0**1000),
        (10, 22, 1e22),
    ],
)
def test_ipow_value(base, power, expected):
    result = ipow(base, power)
    assert isinstance(result, Product)
    assert result.eval() == expected


def test_ipow_large_decimal_power_is_close():
    got = ipow(10, 100).eval()
    assert abs(got - 10**100) <= 100 * U * 10**100


@pytest.mark.parametrize("base, power", [(2, 1001), (1, 1001), (7, 5000), (2, 2**31 - 1)])
def test_ipow_past_capacity_is_refused(base, power):
    with pytest.raises(ValueError, match=r"Product capacity exceeded: at most 1000 "):
        ipow(base, power)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((2, 0.5), {}),
        ((2.0, 3), {}),
        ((2, 3.0), {}),
        ((2, 2**31), {}),
        ((2**31, 2), {}),
        (("2", 3), {}),
        ((2,), {}),
        ((2, 3, 4), {}),
        ((), {"base": 2, "power": 3}),
        ((2,), {"power": 3}),
    ],
    ids=["float-power", "float-base", "float-power-int-valued", "power-2**31", "base-2**31", "str", "one-arg",
         "three-args", "keywords", "keyword-power"],
)
def test_ipow_rejects_arguments_that_fit_no_int(args, kwargs):
    with pytest.raises(TypeError):
        ipow(*args, **kwargs)
