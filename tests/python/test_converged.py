"""Converged coefficients with stated errors, and sweeps over states.

The stated errors are checked against limits with exact values (a light trace species in a
heavy gas: D12 / D12(0) -> 32 / (9 pi), alpha_T -> -1/2 at x1 = 0) and against each other (two
different highest orders must agree within their errors); a sweep's elements must be the
single-state calls bit for bit.
"""

import math
import re
import subprocess
import sys
import warnings

import numpy as np
import pytest

import Viscora

# Checks of the module's numbers, which do not depend on the interpreter: CI runs them once.
pytestmark = pytest.mark.numerics

T, P = 300.0, 1e5
# Masses 1e-12 apart: the Lorentz limit is reached to about 1e-12.
TRACE = ([1e-36, 1e-24], [[3e-10, 3e-10], [3e-10, 3e-10]])
AMU = 1.66053906660e-27
PAIR = ([1 * AMU, 2 * AMU], [[3e-10, 3.2e-10], [3.2e-10, 3.4e-10]])
FIELDS = ["D12", "D_T", "k_T", "alpha_T", "thermal_conductivity", "viscosity"]


def converged(mixture, fractions, **options):
    masses, diameters = mixture
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", Viscora.ConvergenceWarning)
        return Viscora.transport_coefficients(masses, diameters, fractions, T, P, "converged", **options)


@pytest.fixture(scope="module")
def trace_estimates():
    return {top: converged(TRACE, [0.0, 1.0], max_order=top) for top in (68, 160)}


@pytest.mark.parametrize("top", [68, 160])
def test_stated_errors_bound_the_light_tracer_limits(trace_estimates, top):
    got = trace_estimates[top]
    first = Viscora.diffusion_coefficient(*TRACE, [0.0, 1.0], T, P, 0)
    d12_true = abs(got.D12 / first - 32 / (9 * math.pi)) / (32 / (9 * math.pi))
    alpha_true = abs(got.alpha_T + 0.5) / 0.5
    assert d12_true <= got.errors["D12"]
    assert alpha_true <= got.errors["alpha_T"]
    # and they are estimates, not blanket bounds
    assert got.errors["D12"] < 1e-6 and got.errors["alpha_T"] < 1e-6
    assert got.errors["D12"] <= 10 * d12_true and got.errors["alpha_T"] <= 10 * alpha_true


def test_estimates_of_two_highest_orders_agree_within_their_errors(trace_estimates):
    low, high = trace_estimates[68], trace_estimates[160]
    assert low.order == 68 and high.order == 160
    for field in ["D12", "alpha_T", "thermal_conductivity", "viscosity"]:
        a, b = getattr(low, field), getattr(high, field)
        assert abs(a - b) <= (low.errors[field] + high.errors[field]) * max(abs(a), abs(b)), field
    assert high.errors["D12"] < low.errors["D12"]


@pytest.mark.binding
def test_an_unmet_tolerance_warns_with_the_accuracy_reached():
    with pytest.warns(Viscora.ConvergenceWarning, match=r"rtol = 1e-14 not met .* up to 34.*relative error") as caught:
        got = Viscora.transport_coefficients(*TRACE, [0.0, 1.0], T, P, "converged", rtol=1e-14, max_order=34)
    assert issubclass(Viscora.ConvergenceWarning, UserWarning)
    assert got.order == 34
    reached = max(got.errors.values())
    assert f"{reached:g}" in str(caught[0].message)


def test_comparable_masses_converge_without_a_warning():
    masses, diameters = PAIR
    with warnings.catch_warnings():
        warnings.simplefilter("error", Viscora.ConvergenceWarning)
        got = Viscora.transport_coefficients(masses, diameters, [0.3, 0.7], T, P, "converged")
    assert set(got.errors) == set(FIELDS)
    assert all(0 <= e <= 1e-10 for e in got.errors.values())
    fixed = Viscora.transport_coefficients(masses, diameters, [0.3, 0.7], T, P, 96)
    for field in FIELDS:
        value = getattr(got, field)
        assert abs(getattr(fixed, field) - value) <= 2e-10 * abs(value) + 1e-300, field


def test_a_system_whose_fields_have_converged_is_not_extended_while_the_other_climbs():
    # 1:10 with sigma2 / sigma1 = 2: the viscosity meets 1e-10 at N = 34, the diffusion fields only later. The
    # converged run keeps the viscosity's estimate of 34, bit for bit, rather than assembling its system on.
    mixture = ([1 * AMU, 10 * AMU], [[3e-10, 4.5e-10], [4.5e-10, 6e-10]])
    full = converged(mixture, [0.5, 0.5], rtol=1e-10)
    early = converged(mixture, [0.5, 0.5], rtol=1e-10, max_order=34)
    assert full.order > 34 and early.errors["viscosity"] <= 1e-10 < max(early.errors.values())
    assert bits(full.viscosity) == bits(early.viscosity)
    assert full.errors["viscosity"] == early.errors["viscosity"]


@pytest.mark.binding
def test_fixed_orders_state_no_errors():
    got = Viscora.transport_coefficients(*PAIR, [0.3, 0.7], T, P, 3)
    assert got.errors is None


@pytest.mark.binding
@pytest.mark.parametrize("options, named", [
    (dict(order="converged", rtol=0.0), "rtol"),
    (dict(order="converged", rtol=-1e-8), "rtol"),
    (dict(order="converged", rtol=math.nan), "rtol"),
    (dict(order="converged", rtol=math.inf), "rtol"),
    (dict(order="converged", max_order=0), "max_order"),
    (dict(order="converged", max_order=401), "max_order"),
    (dict(order=5, max_order=20), "max_order"),
    (dict(order="fastest"), "order"),
    (dict(order="converged", precision="design"), "accurate"),
])
def test_bad_requests_are_refused_naming_the_argument(options, named):
    masses, diameters = PAIR
    with pytest.raises(ValueError, match=named):
        Viscora.transport_coefficients(masses, diameters, [0.3, 0.7], T, P, **options)


# ---------------------------------------------------------------- sweeps


def single(fractions, temperature, pressure, order, precision="accurate"):
    return Viscora.transport_coefficients(*PAIR, list(fractions), float(temperature), float(pressure), order,
                                          precision=precision)


def bits(value):
    return np.asarray(value, dtype=np.float64).view(np.uint64)


@pytest.mark.binding
@pytest.mark.parametrize("precision", ["accurate", "design"])
def test_each_element_of_a_sweep_is_the_single_state_call(precision):
    x1 = np.array([0.0, 0.01, 0.3, 1.0])
    fractions = np.stack([x1, 1 - x1], axis=1)
    temperatures = np.array([[200.0], [300.0], [1000.0]])  # broadcasts against the 4 compositions
    got = Viscora.transport_coefficients(*PAIR, fractions, temperatures, P, 4, precision=precision)
    assert got.D12.shape == (3, 4) and got.order.shape == (3, 4)
    for i in range(3):
        for j in range(4):
            expected = single(fractions[j], temperatures[i, 0], P, 4, precision)
            for field in FIELDS[:-1] + (["viscosity"] if precision == "accurate" else []):
                assert bits(getattr(got, field)[i, j]) == bits(getattr(expected, field)), (field, i, j)
    assert (got.viscosity is None) == (precision == "design")


def test_a_converged_sweep_is_the_converged_single_calls():
    fractions = np.array([[0.5, 0.5], [0.9, 0.1]])
    got = Viscora.transport_coefficients(*PAIR, fractions, T, P, "converged", rtol=1e-8)
    for k in range(2):
        expected = Viscora.transport_coefficients(*PAIR, list(fractions[k]), T, P, "converged", rtol=1e-8)
        assert got.order[k] == expected.order
        for field in FIELDS:
            assert bits(getattr(got, field)[k]) == bits(getattr(expected, field)), field
            assert bits(got.errors[field][k]) == bits(expected.errors[field]), field


@pytest.mark.binding
@pytest.mark.parametrize("precision, order", [("accurate", 2), ("design", 2), ("accurate", "converged")])
def test_a_sweep_of_no_state_gives_empty_arrays(precision, order):
    got = Viscora.transport_coefficients(*PAIR, np.zeros((0, 2)), T, P, order, precision=precision)
    assert got.order.shape == (0,) and got.D12.shape == (0,) and got.thermal_conductivity.shape == (0,)
    assert (got.viscosity is None) == (precision == "design")
    assert (got.errors is None) == (order != "converged")


@pytest.mark.binding
def test_pressure_alone_may_be_the_array():
    got = Viscora.transport_coefficients(*PAIR, [0.3, 0.7], T, np.array([1e4, 1e5, 1e6]), 2)
    assert got.D12.shape == (3,)
    # D12 and D_T go as 1 / p; the conductivity and the viscosity do not depend on it.
    assert got.D12[0] == pytest.approx(100 * got.D12[2], rel=1e-13)
    assert got.viscosity[0] == pytest.approx(got.viscosity[2], rel=1e-13)


@pytest.mark.binding
@pytest.mark.parametrize("fractions, temperature, named", [
    (np.array([[0.5, 0.5], [0.2, 0.8]]), np.array([300.0, 400.0, 500.0]), "broadcast"),
    (np.array([[0.3, 0.3, 0.4], [0.2, 0.4, 0.4]]), T, "two entries"),
    (np.array([[0.5, 0.6], [0.2, 0.8]]), T, "sum"),
])
def test_bad_sweeps_are_refused_naming_the_argument(fractions, temperature, named):
    with pytest.raises(ValueError, match=named):
        Viscora.transport_coefficients(*PAIR, fractions, temperature, P, 2)


def test_a_long_converged_call_reports_its_order_and_error_on_time():
    # On one thread the orders up to 136 of a 1:65 mixture take several seconds: the report at 3 s names
    # the order being assembled and the error reached; later reports follow every 5 s.
    script = ("import logging, warnings, viscora\n"
              "logging.basicConfig(level=logging.INFO, format='%(relativeCreated)d %(name)s %(message)s')\n"
              "warnings.simplefilter('ignore')\n"
              "viscora.transport_coefficients([viscora.amu, 65 * viscora.amu], [3e-10, 3.5e-10], [0.5, 0.5], 300.0,"
              " 1e5, 'converged', rtol=1e-13, max_order=136, threads=1)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    reports = re.findall(r"^(\d+) Viscora transport_coefficients\(precision='accurate'\): running for (\d+) s, "
                         r"assembling order (\d+)(?:, error reached ([0-9.e+-]+) at order (\d+))?$",
                         done.stderr, re.MULTILINE)
    assert reports, done.stderr
    assert int(reports[0][1]) == 3 and int(reports[0][2]) in (34, 48, 68, 96, 136)
    assert reports[-1][3], done.stderr  # an error reached by then
    times = [int(r[0]) for r in reports]
    assert all(abs(later - earlier - 5000) < 500 for earlier, later in zip(times, times[1:])), times


# ---------------------------------------------------------------- honesty at the edges


IDENTICAL = ([20 * AMU, 20 * AMU], [[3e-10, 3e-10], [3e-10, 3e-10]])
THERMAL = ["D_T", "k_T", "alpha_T"]


@pytest.mark.parametrize("fractions", [[0.01, 0.99], [0.5, 0.5]])
def test_identical_species_have_exactly_no_thermal_diffusion_and_stop_with_the_others(fractions):
    with warnings.catch_warnings():
        warnings.simplefilter("error", Viscora.ConvergenceWarning)
        got = Viscora.transport_coefficients(*IDENTICAL, fractions, T, P, "converged")
    for field in THERMAL:
        assert getattr(got, field) == 0.0 and got.errors[field] == 0.0, field
    assert got.order == 24


def test_nearly_identical_species_state_the_rounding_their_cancellation_amplifies():
    # alpha_T is linear in the mass difference eps: its slope from eps = 1e-4 and 2e-4 (no cancellation to
    # speak of) gives the value at eps = 1e-7, where about 1e-16 / eps of it is rounding.
    def alpha(eps):
        masses = [20 * AMU, 20 * (1 + eps) * AMU]
        return converged((masses, IDENTICAL[1]), [0.5, 0.5])

    low, high = alpha(1e-4), alpha(2e-4)
    expected = (4 * low.alpha_T - high.alpha_T) / 2e-4 * 1e-7
    masses = [20 * AMU, 20 * (1 + 1e-7) * AMU]
    with pytest.warns(Viscora.ConvergenceWarning) as caught:
        got = Viscora.transport_coefficients(masses, IDENTICAL[1], [0.5, 0.5], T, P, "converged")
    assert abs(got.alpha_T / expected - 1) <= got.errors["alpha_T"]
    assert got.order < 100  # rounding that no order lowers ends the run
    # and the warning says so, rather than suggesting a higher max_order
    assert f"orders above {got.order} would not lower the error" in str(caught[0].message)


# Masses 1 : 100 amu, diameters [[3, 6], [6, 9]] A, x1 = 1e-6: the limits from every order to 400 (the
# estimate's own error there below 2e-8 for each). Once stopped at order 24 with no warning and D12 16 times
# its stated error off, D_T and k_T off by more than rtol.
SLOW = ([1 * AMU, 100 * AMU], [[3e-10, 6e-10], [6e-10, 9e-10]])
SLOW_LIMITS = {"D12": 3.082063300751863e-05, "D_T": -1.526703892366086e-11, "k_T": -4.953512447306502e-07}


def test_a_loose_tolerance_states_errors_that_bound_the_truth():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", Viscora.ConvergenceWarning)
        got = Viscora.transport_coefficients(*SLOW, [1e-6, 1 - 1e-6], T, P, "converged", rtol=1e-4)
    for field, limit in SLOW_LIMITS.items():
        true = abs(getattr(got, field) / limit - 1)
        assert true <= got.errors[field], field
        assert true <= 1e-4 or caught, field
