"""The diffusion system and the binary diffusion coefficient, in both precisions.

Accurate entries are checked against an oracle that evaluates the definitions directly: the
coefficient sums A, A' and A''' term by term in exact rationals (fractions.Fraction, with every
input and derived double taken as the exact binary fraction it is), the bracket integrals as
their double sums over l and r, and the one or two square roots of an entry in 80-digit decimal
arithmetic. Such an entry must be the correctly rounded double of that value. The diffusion
coefficient is checked against physical limits: the first Chapman-Enskog approximation at
N = 0, self-diffusion, and a trace light species among heavy ones.
"""

import math
import os
import re
import signal
import subprocess
import sys
import threading
import time
import warnings
from decimal import Decimal, localcontext
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Viscora

from exact import bracket, coeff_a, coeff_a3, coeff_a_prime

# Accurate precision: the exact SI k_B and pi; its number density and its double formulas take
# the double nearest to k_B.
K_B = 1.380649e-23
K_EXACT = Fraction(1380649, 10**29)
PI = Decimal("3.1415926535897932384626433832795028841971693993751058209749445923078164062862089986280348")
# Design precision: the stored constants.
DESIGN_K_B = 1.38064852e-23
DESIGN_TWO_PI_K_B = 8.674870495243812e-23  # formed with pi = 3.14159265359
T, P = 300.0, 1e5

# name: (masses, diameters, mole fractions)
MIXTURES = {
    "sample": ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7]),
    "ratio-1:65": ([1e-27, 6.5e-26], [[3.0e-10, 3.5e-10], [3.5e-10, 4.0e-10]], [0.5, 0.5]),
    "trace-light-1:1e6": ([1.6e-30, 1.6e-24], [[2.0e-10, 3.0e-10], [3.0e-10, 4.0e-10]], [1e-6, 1 - 1e-6]),
    "heavy-first-1e6:1": ([1.6e-24, 1.6e-30], [[4.0e-10, 3.0e-10], [3.0e-10, 2.0e-10]], [0.9, 0.1]),
    "equal-masses": ([4e-26, 4e-26], [[3.0e-10, 3.3e-10], [3.3e-10, 3.6e-10]], [0.25, 0.75]),
}


def system(name, order, precision="accurate"):
    masses, diameters, fractions = MIXTURES[name] if isinstance(name, str) else name
    return Viscora.diffusion_system(masses, diameters, fractions, T, P, order, precision=precision)


def coefficient(masses, diameters, fractions, order, precision="accurate"):
    return Viscora.diffusion_coefficient(masses, diameters, fractions, T, P, order, precision=precision)


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


# ---------------------------------------------------------------- oracle: the definitions, exactly


class Derived:
    """The mixture's doubles as its constructor computes them, as exact fractions."""

    def __init__(self, name):
        masses, diameters, fractions = MIXTURES[name] if isinstance(name, str) else name
        m0 = 0.0
        for i in range(len(diameters)):
            m0 += masses[i]
        self.m0, self.n = Fraction(m0), Fraction(P / (T * K_B))
        self.M1, self.M2 = Fraction(masses[0] / m0), Fraction(masses[1] / m0)
        self.m1, self.m2 = Fraction(masses[0]), Fraction(masses[1])
        self.x1, self.x2 = Fraction(fractions[0]), Fraction(fractions[1])
        self.s1, self.s2, self.s12 = (Fraction(diameters[0][0]), Fraction(diameters[1][1]),
                                      Fraction(diameters[0][1]))
        self.T = Fraction(T)

    def entry(self, p, q):
        """v(p, q) as pairs (R, Q) standing for the sum of R sqrt(pi Q): the formulas of the system read literally."""
        x1, x2, M1, M2 = self.x1, self.x2, self.M1, self.M2
        z12 = (self.s12 * self.s12 / 2, 2 * K_EXACT * self.T / (self.m0 * M1 * M2))
        z1 = (self.s1 * self.s1, K_EXACT * self.T / self.m1)
        z2 = (self.s2 * self.s2, K_EXACT * self.T / self.m2)
        h_i_12 = lambda a, b: 8 * bracket(a, b, lambda *i: coeff_a_prime(*i, M1, M2))
        h_i_21 = lambda a, b: 8 * bracket(a, b, lambda *i: coeff_a_prime(*i, M2, M1))
        h_simple = lambda a, b: 8 * bracket(a, b, coeff_a3, even_only=True)
        if q > p:
            p, q = q, p
        if p == 0 and q == 0:
            return [(M1 * x1 * x2 * h_i_12(0, 0) * z12[0], z12[1])]
        if p == 0:  # -sqrt(M2) x1 x2 H_i(0, b, 21)
            return [(-x1 * x2 * h_i_21(0, -q) * z12[0], M2 * z12[1])]
        if q == 0:
            return [(x1 * x2 * h_i_12(p, 0) * z12[0], M1 * z12[1])]
        if q > 0:
            return [(x1 * x2 * h_i_12(p, q) * z12[0], z12[1]), (x1 * x1 * h_simple(p, q) * z1[0], z1[1])]
        if p > 0:  # 8 M2^(p+1/2) M1^(b+1/2) Z12 times the sum
            b = -q
            return [(x1 * x2 * 8 * M2**p * M1**b * bracket(p, b, coeff_a) * z12[0], M2 * M1 * z12[1])]
        return [(x1 * x2 * h_i_21(-p, -q) * z12[0], z12[1]), (x2 * x2 * h_simple(-p, -q) * z2[0], z2[1])]

    def rhs(self):
        """(3 / (n + n)) sqrt(2 k_B T / m0), written as R sqrt(pi Q) with the pi divided out of Q."""
        return [(3 / (self.n + self.n), 2 * K_EXACT * self.T / self.m0, 0)]


def rounded(pairs):
    """The double nearest to the sum of R sqrt(pi Q) (or R sqrt(Q) for a third element 0), from 80-digit decimals."""
    with localcontext() as ctx:
        ctx.prec = 80
        dec = lambda x: Decimal(x.numerator) / Decimal(x.denominator)
        value = sum(dec(r) * (dec(q) * (PI if len(rest) == 0 or rest[0] else 1)).sqrt() for r, q, *rest in pairs)
        below, above = float(value * (1 - Decimal(10) ** -60)), float(value * (1 + Decimal(10) ** -60))
    assert below == above, "the oracle cannot decide this rounding"
    return below


# ---------------------------------------------------------------- accurate entries are correctly rounded


@pytest.mark.parametrize("name", list(MIXTURES))
def test_every_accurate_entry_is_the_exact_value_rounded_once(name):
    order = 4
    matrix, delta = system(name, order)
    mix = Derived(name)
    for p in range(-order, order + 1):
        for q in range(-order, p + 1):
            expected = rounded(mix.entry(p, q))
            assert matrix[p + order, q + order] == expected, (p, q)
            assert matrix[q + order, p + order] == expected, (q, p)
    assert delta[order] == rounded(mix.rhs())
    assert not np.any(np.delete(delta, order))


@settings(max_examples=25, deadline=None)
@given(ratio=st.floats(-6, 6), x1=st.floats(0.001, 0.999), sigma=st.lists(st.floats(1.0, 5.0), min_size=3, max_size=3))
def test_random_mixtures_are_rounded_once(ratio, x1, sigma):
    mixture = ([1e-26, 1e-26 * 10.0**ratio], [[sigma[0] * 1e-10, sigma[2] * 1e-10], [sigma[2] * 1e-10, sigma[1] * 1e-10]],
               [x1, 1 - x1])
    matrix, _ = system(mixture, 2)
    mix = Derived(mixture)
    for p in range(-2, 3):
        for q in range(-2, p + 1):
            assert matrix[p + 2, q + 2] == rounded(mix.entry(p, q)), (p, q)


# The heaviest entries at order 12, where design mode has lost about five digits, including the
# species-2 block of a trace light species (D close to -1, the most cancelling case).
@pytest.mark.parametrize("name", ["trace-light-1:1e6", "ratio-1:65", "heavy-first-1e6:1"])
@pytest.mark.parametrize("p, q", [(12, 12), (12, 11), (-12, -12), (-11, -12), (12, -12), (0, -12), (12, 0)])
def test_high_order_entries_are_the_exact_value_rounded_once(name, p, q):
    matrix, _ = system(name, 12)
    assert matrix[p + 12, q + 12] == rounded(Derived(name).entry(p, q))


@pytest.mark.parametrize("name", ["trace-light-1:1e6", "sample"])
def test_entries_do_not_depend_on_the_order(name):
    small, _ = system(name, 9)
    large, _ = system(name, 82)
    assert np.array_equal(bits(large[82 - 9:82 + 10, 82 - 9:82 + 10]), bits(small))


@pytest.mark.parametrize("order", [0, 1, 7, 40, 82])
def test_accurate_system_shapes_and_symmetry(order):
    matrix, delta = system("trace-light-1:1e6", order)
    size = 2 * order + 1
    assert isinstance(matrix, np.ndarray) and isinstance(delta, np.ndarray)
    assert matrix.dtype == np.float64 and delta.dtype == np.float64
    assert matrix.shape == (size, size) and delta.shape == (size,)
    assert np.all(np.isfinite(matrix)) and np.all(np.isfinite(delta))
    assert np.array_equal(bits(matrix), bits(matrix.T))


def test_tiny_mass_fractions_do_not_underflow_on_the_way():
    # M1^82 is far below the smallest double, yet the entries it enters stay normal numbers
    # where the exact value is one, and the diagonal stays positive.
    matrix, _ = system("trace-light-1:1e6", 82)
    diagonal = np.diag(matrix)
    assert np.all(diagonal > 0)
    assert np.all(np.abs(diagonal) > np.finfo(np.float64).tiny)


# ---------------------------------------------------------------- design precision


@pytest.mark.parametrize("name", list(MIXTURES))
@pytest.mark.parametrize("order", [0, 1, 3, 8])
def test_design_precision_is_cpp_viscora_bit_for_bit(name, order):
    masses, diameters, fractions = MIXTURES[name]
    reference = Viscora.cpp_Viscora(masses, diameters, fractions, T, P, order)
    matrix, delta = system(name, order, precision="design")
    assert matrix.dtype == np.float64 and delta.dtype == np.float64
    assert np.array_equal(bits(matrix), bits(np.array(reference.A_matrix)))
    assert np.array_equal(bits(delta), bits(np.array(reference.delta_vector)))


@pytest.mark.parametrize("name", ["sample", "ratio-1:65"])
@pytest.mark.parametrize("order", [0, 2, 6])
def test_design_coefficient_solves_the_cpp_viscora_system(name, order):
    masses, diameters, fractions = MIXTURES[name]
    reference = Viscora.cpp_Viscora(masses, diameters, fractions, T, P, order)
    d = np.linalg.solve(np.array(reference.A_matrix), np.array(reference.delta_vector))
    m0 = 0.0 + masses[0] + masses[1]
    expected = 0.5 * fractions[0] * fractions[1] * math.sqrt(2 * DESIGN_K_B * T / m0) * d[order]
    # Solved in the module, by another LU than numpy's: equal to rounding.
    assert coefficient(masses, diameters, fractions, order, precision="design") == pytest.approx(expected, rel=1e-13)


@pytest.mark.parametrize("name", list(MIXTURES))
def test_both_precisions_agree_where_design_keeps_its_digits(name):
    # Every entry carries one factor sqrt(pi k_B): the precisions' constants differ by that factor alone.
    constants = math.sqrt(math.pi * K_B / DESIGN_TWO_PI_K_B * 2)
    accurate, _ = system(name, 3)
    design, _ = system(name, 3, precision="design")
    design = design * constants
    scale = np.max(np.abs(accurate))
    assert np.max(np.abs(accurate - design)) <= 1e-13 * scale


# ---------------------------------------------------------------- the diffusion coefficient


def first_approximation(masses, diameters, fractions, precision="accurate"):
    """3 / (8 n sigma12^2) sqrt(k_B T / (2 pi mu12)), with the precision's constants."""
    k_b, two_pi_k_b = (K_B, 2 * math.pi * K_B) if precision == "accurate" else (DESIGN_K_B, DESIGN_TWO_PI_K_B)
    n = P / (T * k_b)
    mu = masses[0] * masses[1] / (masses[0] + masses[1])
    return 3 / (8 * n * diameters[0][1] ** 2) * k_b * math.sqrt(T / (two_pi_k_b * mu))


@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("name", list(MIXTURES))
def test_order_zero_is_the_first_approximation(name, precision):
    masses, diameters, fractions = MIXTURES[name]
    got = coefficient(masses, diameters, fractions, 0, precision)
    assert got == pytest.approx(first_approximation(masses, diameters, fractions, precision), rel=1e-14)


SELF = ([6.6e-26, 6.6e-26], [[3.6e-10, 3.6e-10], [3.6e-10, 3.6e-10]], [0.5, 0.5])
TRACE = ([1.0e-30, 1.0e-24], [[3.0e-10, 3.0e-10], [3.0e-10, 3.0e-10]], [1e-7, 1 - 1e-7])


def ratio_to_first(mixture, order):
    return coefficient(*mixture, order) / first_approximation(*mixture)


def test_self_diffusion_second_approximation_is_59_over_58():
    assert ratio_to_first(SELF, 1) == pytest.approx(59 / 58, rel=1e-14)


def test_self_diffusion_converges_to_1_01895():
    ratios = [ratio_to_first(SELF, order) for order in (30, 40, 60, 82)]
    assert ratios[0] == pytest.approx(1.01895, abs=1e-5)
    assert max(ratios) - min(ratios) < 1e-12


@pytest.mark.parametrize("order, expected", [(1, Fraction(13, 12)), (2, Fraction(425, 384))])
def test_trace_light_species_low_orders(order, expected):
    # The light-species (Lorentz) limit; the mass ratio 1:1e6 is off it by about 1e-7.
    assert ratio_to_first(TRACE, order) == pytest.approx(float(expected), rel=1e-6)


def test_trace_light_species_tends_to_32_over_9_pi():
    limit = 32 / (9 * math.pi)
    ratios = [ratio_to_first(TRACE, order) for order in (20, 40, 60, 82)]
    assert all(a < b < limit for a, b in zip(ratios, ratios[1:]))
    assert ratios[-1] == pytest.approx(limit, rel=1e-4)


# Design mode breaks this from about N = 13 on (steps of 1e-7 under errors of 1e-5).
@pytest.mark.parametrize("masses, fractions", [
    ([1e-27, 6.5e-26], [0.5, 0.5]),
    ([6.5e-26, 1e-27], [0.5, 0.5]),
    ([1.6e-30, 1.6e-24], [1e-6, 1 - 1e-6]),
], ids=["1:65", "65:1", "1:1e6"])
def test_coefficient_grows_with_the_order_in_shrinking_steps(masses, fractions):
    diameters = [[3e-10, 3e-10], [3e-10, 3e-10]]
    values = [coefficient(masses, diameters, fractions, order) for order in range(1, 41)]
    steps = np.diff(values)
    assert np.all(steps > 0)
    assert np.all(np.abs(steps[1:]) < np.abs(steps[:-1]))


# ---------------------------------------------------------------- arguments and errors


BAD_INPUTS = [
    pytest.param([5.5], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 1, id="one-mass"),
    pytest.param([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3], 1, id="one-fraction"),
    pytest.param([5.5, 10.1], [[1.5, 2.0]], [0.3, 0.7], 1, id="one-row"),
    pytest.param([5.5, 10.1], [[1.5], [2.0, 2.5]], [0.3, 0.7], 1, id="short-row-0"),
    pytest.param([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], -1, id="negative-order"),
    pytest.param([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 401, id="order-past-the-largest"),
]


@pytest.mark.parametrize("function", ["diffusion_system", "diffusion_coefficient"])
@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("masses, diameters, fractions, order", BAD_INPUTS)
def test_bad_input_is_refused_as_by_cpp_viscora(function, precision, masses, diameters, fractions, order):
    with pytest.raises(ValueError) as reference:
        Viscora.cpp_Viscora(masses, diameters, fractions, T, P, order)
    with pytest.raises(ValueError) as refused:
        getattr(Viscora, function)(masses, diameters, fractions, T, P, order, precision=precision)
    # The same argument is named; the solvers ask for exactly two of everything, not at least
    # two, and the accurate precision's largest order is its own.
    assert str(refused.value).split(",")[0].split(":")[0] == str(reference.value).split(",")[0].split(":")[0]


@pytest.mark.parametrize("function", ["diffusion_system", "diffusion_coefficient"])
@pytest.mark.parametrize("precision", ["fast", "", "Accurate", "exact"])
def test_unknown_precision_lists_the_choices(function, precision):
    masses, diameters, fractions = MIXTURES["sample"]
    with pytest.raises(ValueError, match=r"'accurate', 'design'") as refused:
        getattr(Viscora, function)(masses, diameters, fractions, T, P, 1, precision=precision)
    assert repr(precision) in str(refused.value)


@pytest.mark.parametrize("function", ["diffusion_system", "diffusion_coefficient"])
def test_precision_is_keyword_only(function):
    masses, diameters, fractions = MIXTURES["sample"]
    with pytest.raises(TypeError):
        getattr(Viscora, function)(masses, diameters, fractions, T, P, 1, "design")


def test_arguments_may_be_named():
    masses, diameters, fractions = MIXTURES["sample"]
    named = Viscora.diffusion_system(masses=masses, diameters=diameters, mole_fractions=fractions,
                                     temperature=T, pressure=P, order=2)
    positional = Viscora.diffusion_system(masses, diameters, fractions, T, P, 2)
    assert np.array_equal(bits(named[0]), bits(positional[0]))


@pytest.mark.parametrize("precision", ["accurate", "design"])
@pytest.mark.parametrize("masses, temperature, pressure, named", [
    ([-5.5, 10.1], T, P, "masses"),
    ([5.5, 0.0], T, P, "masses"),
    ([5.5, math.inf], T, P, "masses"),
    ([5.5, 10.1], -T, P, "temperature"),
    ([5.5, 10.1], T, 0.0, "pressure"),
    ([5.5, 10.1], T, math.nan, "pressure"),
])
def test_the_system_needs_a_physical_state(masses, temperature, pressure, named, precision):
    with pytest.raises(ValueError, match=named):
        Viscora.diffusion_system(masses, [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], temperature, pressure, 1,
                                 precision=precision)
    # cpp_Viscora takes them as they come.
    Viscora.cpp_Viscora(masses, [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], temperature, pressure, 1)


def test_a_pressure_too_large_for_a_finite_density_is_refused():
    # Positive and finite, yet p / (T k_B) overflows.
    with pytest.raises(ValueError, match="number density"):
        Viscora.diffusion_system([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e300, 1)


@pytest.mark.parametrize("temperature", [1e-290, 1e-300])
def test_a_temperature_whose_thermal_energy_is_subnormal_is_refused(temperature):
    # k_B T below 2^-1022 keeps too few digits: the coefficients came out 1e-11 to 28 % off.
    with pytest.raises(ValueError, match="temperature: k_B T .* normal double range"):
        Viscora.transport_coefficients([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], temperature, P, 4)


def test_a_zero_mole_fraction_leaves_only_the_like_species_block():
    # x1 = 0 removes every term but x2^2 H_simple of the species-2 block (rows and columns 0, 1).
    matrix, delta = Viscora.diffusion_system([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.0, 1.0], T, P, 2)
    assert np.all(matrix[:2, :2] != 0)
    matrix[:2, :2] = 0
    assert not np.any(matrix)
    assert delta[2] > 0


def test_registered_after_the_existing_names():
    names = [k for k in vars(Viscora) if not k.startswith("_")]
    assert names[-11:] == ["TransportCoefficients", "ConvergenceWarning", "PrecisionWarning", "diffusion_system",
                           "diffusion_coefficient",
                           "thermal_diffusion_ratio", "thermal_conductivity", "viscosity", "transport_coefficients",
                           "MulticomponentTransport", "multicomponent_transport"]
    assert names.index("cpp_Viscora") < names.index("diffusion_system")


# ---------------------------------------------------------------- interpreter lock and Ctrl-C


def test_the_interpreter_lock_is_released_while_assembling():
    done = threading.Event()

    def work():
        for _ in range(3):
            system("trace-light-1:1e6", 82)
        done.set()

    worker = threading.Thread(target=work)
    ticks = 0
    worker.start()
    while not done.is_set():
        ticks += 1
        time.sleep(0.001)
    worker.join()
    # While the lock is held the main thread could not wake up at all.
    assert ticks > 20


# The design assembly at N = 30 and the accurate one at N = 82 both take far longer than the
# signal takes to arrive and be polled for.
@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals go to the main thread")
@pytest.mark.parametrize("precision, order", [("accurate", 82), ("design", 30)])
@pytest.mark.parametrize("function", ["diffusion_system", "diffusion_coefficient"])
def test_ctrl_c_interrupts_a_long_assembly(function, precision, order):
    masses, diameters, fractions = MIXTURES["trace-light-1:1e6"]
    timer = threading.Timer(0.01, os.kill, (os.getpid(), signal.SIGINT))
    result = None
    try:
        # Started inside, so that a signal arriving before the call is raised here too.
        with pytest.raises(KeyboardInterrupt):
            timer.start()
            for _ in range(20):
                result = getattr(Viscora, function)(masses, diameters, fractions, T, P, order, precision=precision)
    finally:
        timer.cancel()
    # Raised inside the first call, which never returned.
    assert result is None


# ---------------------------------------------------------------- design precision states its loss


HE_AR = ([4.002602 * 1.66053906660e-27, 39.948 * 1.66053906660e-27], [[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]],
         [0.5, 0.5])


@pytest.mark.parametrize("function", ["diffusion_system", "diffusion_coefficient", "transport_coefficients"])
def test_design_precision_warns_where_its_entries_lose_more_than_1e_8(function):
    with warnings.catch_warnings():
        warnings.simplefilter("error", Viscora.PrecisionWarning)
        getattr(Viscora, function)(*HE_AR, T, P, 5, precision="design")
        getattr(Viscora, function)(*HE_AR, T, P, 12)  # accurate precision never warns
    with pytest.warns(Viscora.PrecisionWarning, match=r"order 12 may be off by up to .*precision='accurate'"):
        getattr(Viscora, function)(*HE_AR, T, P, 12, precision="design")
    assert issubclass(Viscora.PrecisionWarning, UserWarning)


def test_the_warning_is_honest_where_it_starts():
    # At N = 8 the bound first passes 1e-8, and an entry is indeed off by more than that.
    constants = math.sqrt(math.pi * K_B / DESIGN_TWO_PI_K_B * 2)
    with pytest.warns(Viscora.PrecisionWarning):
        design, _ = Viscora.diffusion_system(*HE_AR, T, P, 8, precision="design")
    accurate, _ = Viscora.diffusion_system(*HE_AR, T, P, 8)
    assert np.max(np.abs(design * constants - accurate) / np.abs(accurate)) > 1e-8


def test_the_mixture_class_keeps_the_design_silent():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        Viscora.cpp_Viscora(*HE_AR, T, P, 12)


def test_long_work_reports_that_it_is_still_running():
    # One thread makes the design assembly at N = 30 take well over the 3 s after which it reports.
    script = ("import logging, warnings, Viscora\n"
              "logging.basicConfig(level=logging.INFO, format='%(name)s %(message)s')\n"
              "warnings.simplefilter('ignore')\n"
              f"Viscora.diffusion_coefficient({MIXTURES['ratio-1:65']!r}[0], {MIXTURES['ratio-1:65']!r}[1], "
              f"{MIXTURES['ratio-1:65']!r}[2], 300.0, 1e5, 30, precision='design')\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600,
                          env=dict(os.environ, OMP_NUM_THREADS="1"))
    assert done.returncode == 0, done.stderr
    assert re.search(r"Viscora diffusion_coefficient\(order=30, precision='design'\): running for \d+ s", done.stderr)
