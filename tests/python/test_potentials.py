"""Pairs through central potentials: LennardJones and TabulatedPotential in place of the diameters.

Oracles that do not share the route's code: the closed-form InversePower model, which a
tabulated inverse power must reproduce order by order; rigid spheres, which a steep repulsive
power approaches; the Neufeld-Janzen-Aziz fit of the Lennard-Jones Omega(2,2)* for the first
approximation of a simple gas's viscosity. Then the stated errors, sweeps, and refusals.
"""

import math
import os
import pickle
import signal
import threading
import time
import warnings

import numpy as np
import pytest

import Viscora

from potential_gases import AMU, EPS, K_B, MASSES, NU, P, SIGMA, T, X, inverse_power_table


def relative(a, b):
    return abs(a - b) / abs(b)


FIELDS = ("D12", "k_T", "thermal_conductivity", "viscosity")


@pytest.mark.numerics
@pytest.mark.parametrize("order", [1, 2, 5, 8])
def test_tabulated_inverse_power_reproduces_the_closed_form_model(order):
    table, force = inverse_power_table()
    closed = Viscora.transport_coefficients(MASSES, Viscora.InversePower(NU, [force, force]), X, T, P, order)
    route = Viscora.transport_coefficients(MASSES, table, X, T, P, order)
    for field in FIELDS:
        assert relative(getattr(route, field), getattr(closed, field)) < 1e-9, field
        # The stated error covers the difference and is not a blanket.
        stated = route.errors[field]
        assert relative(getattr(route, field), getattr(closed, field)) <= stated + 1e-12, field
        assert stated < 1e-6, field


@pytest.mark.numerics
def test_steep_repulsive_power_approaches_rigid_spheres():
    # V = k T (sigma / r)^n: as n grows the molecules become spheres of diameter sigma.
    sigma = 3.4e-10
    rigid = Viscora.transport_coefficients(MASSES, [[sigma, sigma], [sigma, sigma]], X, T, P, 2)
    misses = []
    for n in (12, 48, 192):
        r = np.geomspace(0.7 * sigma, 1.6 * sigma, 40)
        wall = Viscora.TabulatedPotential(r, K_B * T * (sigma / r) ** n)
        steep = Viscora.transport_coefficients(MASSES, wall, X, T, P, 2)
        misses.append(max(relative(getattr(steep, f), getattr(rigid, f)) for f in ("D12", "viscosity")))
    assert misses[0] > misses[1] > misses[2]
    assert misses[2] < 0.02


def omega22_nja(t):
    """Neufeld, Janzen and Aziz, J. Chem. Phys. 57, 1100 (1972): Omega(2,2)* of Lennard-Jones, ~0.1 %."""
    return (1.16145 * t**-0.14874 + 0.52487 * math.exp(-0.77320 * t) + 2.16178 * math.exp(-2.43787 * t)
            - 6.435e-4 * t**0.14874 * math.sin(18.0323 * t**-0.76830 - 7.27371))


@pytest.mark.numerics
def test_lennard_jones_first_viscosity_matches_the_published_collision_integral():
    # Argon-like: eps/k = 119.8 K, sigma = 3.405 A; a binary of one species with itself.
    eps, sigma, m = 119.8 * K_B, 3.405e-10, 39.948 * AMU
    argon = Viscora.LennardJones([eps, eps], [sigma, sigma])
    eta = Viscora.viscosity([m, m], argon, [0.5, 0.5], T, P, 1)
    eta_1 = 5 / 16 * math.sqrt(math.pi * m * K_B * T) / (math.pi * sigma**2 * omega22_nja(T / 119.8))
    assert relative(eta, eta_1) < 2e-3


@pytest.mark.numerics
def test_sweep_of_lorentz_berthelot_pairs_equals_single_states_of_the_explicit_matrix():
    eps, sigma = EPS, SIGMA
    mixed = Viscora.LennardJones(eps, sigma)
    e12, s12 = math.sqrt(eps[0] * eps[1]), (sigma[0] + sigma[1]) / 2
    matrix = Viscora.LennardJones([[eps[0], e12], [e12, eps[1]]], [[sigma[0], s12], [s12, sigma[1]]])
    xs = np.array([[0.2, 0.8], [0.5, 0.5], [1.0, 0.0]])
    sweep = Viscora.transport_coefficients(MASSES, mixed, xs, T, P, 3)
    for k, x in enumerate(xs):
        one = Viscora.transport_coefficients(MASSES, matrix, list(x), T, P, 3)
        for field in FIELDS:
            assert getattr(sweep, field)[k] == getattr(one, field), field
            assert sweep.errors[field][k] == one.errors[field], field
            assert np.isfinite(one.errors[field]) and one.errors[field] < 1e-6, field


@pytest.mark.numerics
def test_converged_warns_when_the_entries_errors_exceed_rtol():
    table, _ = inverse_power_table()
    with pytest.warns(Viscora.ConvergenceWarning):
        r = Viscora.transport_coefficients(MASSES, table, X, T, P, "converged", rtol=1e-15, max_order=4)
    assert r.order == 4
    assert max(r.errors.values()) > 1e-15


# ------------------------------------------------------------------ the objects and bad input

@pytest.mark.binding
def test_objects_have_repr_equality_and_pickle():
    lj = Viscora.LennardJones([1e-21, 2e-21], [3e-10, 3.5e-10])
    assert pickle.loads(pickle.dumps(lj)) == lj
    assert "LennardJones(epsilon=" in repr(lj)
    assert lj != Viscora.LennardJones([1e-21, 2e-21], [3e-10, 3.6e-10])
    table, _ = inverse_power_table()
    assert pickle.loads(pickle.dumps(table)) == table
    assert table != lj


@pytest.mark.binding
@pytest.mark.parametrize("make, name", [
    (lambda: Viscora.LennardJones([-1e-21, 1e-21], [3e-10, 3e-10]), "epsilon"),
    (lambda: Viscora.LennardJones([1e-21, 1e-21], [3e-10, float("nan")]), "sigma"),
    (lambda: Viscora.LennardJones([1e-21], [3e-10, 3e-10]), "epsilon"),
    (lambda: Viscora.LennardJones([[1e-21, 2e-21], [1e-21, 1e-21]], [[3e-10, 3e-10], [3e-10, 3e-10]]), "epsilon"),
    (lambda: Viscora.TabulatedPotential([1e-10, 2e-10, 3e-10], [3e-21, 2e-21, 1e-21]), "r"),
    (lambda: Viscora.TabulatedPotential([1e-10, 3e-10, 2e-10, 4e-10], [4e-21, 3e-21, 2e-21, 1e-21]), "r"),
    (lambda: Viscora.TabulatedPotential([1e-10, 2e-10, 3e-10, 4e-10], [4e-21, 3e-21, 2e-21]), "V"),
    (lambda: Viscora.TabulatedPotential([1e-10, 2e-10, 3e-10, 4e-10], [4e-21, float("inf"), 2e-21, 1e-21]), "V"),
    (lambda: Viscora.TabulatedPotential([1e-10, 2e-10, 3e-10, 4e-10], [-4e-21, -3e-21, -2e-21, -1e-21]), "V"),
    (lambda: Viscora.TabulatedPotential([-1e-10, 2e-10, 3e-10, 4e-10], [4e-21, 3e-21, 2e-21, 1e-21]), "r"),
])
def test_bad_potentials_are_refused_naming_the_argument(make, name):
    with pytest.raises(ValueError, match=f"^{name}"):
        make()


def _lj(r, eps=EPS[0], sigma=SIGMA[0]):
    return 4 * eps * ((sigma / r) ** 12 - (sigma / r) ** 6)


def _lj_grid(knots=60):
    return np.geomspace(0.8 * SIGMA[0], 5 * SIGMA[0], knots)


def _crowded():
    r = _lj_grid()
    r[11] = np.nextafter(r[10], np.inf)
    return r, _lj(r)


def _barrier():
    r = _lj_grid()
    V = _lj(r)
    V[25:30] += 6 * EPS[0]  # near 1.8 to 2 sigma
    return r, V


def _bumped(height, centre=2.2, width=0.15):
    r = _lj_grid(80)
    return r, _lj(r) + height * EPS[0] * np.exp(-(((r / SIGMA[0]) - centre) / width) ** 2)


def _rounded(digits):
    # Denser at the wall and the well than in the tail, out to 20 sigma.
    r = np.concatenate([np.linspace(0.75, 1.5, 40, endpoint=False), np.linspace(1.5, 4, 20, endpoint=False),
                        np.linspace(4, 20, 17)]) * SIGMA[0]
    return r, np.array([float(f"{v:.{digits}g}") for v in _lj(r)])


def _exp6_to_30_sigma():
    r = np.geomspace(0.85 * SIGMA[0], 30 * SIGMA[0], 150)
    a, rm = 13.0, 1.12 * SIGMA[0]
    return r, EPS[0] / (1 - 6 / a) * (6 / a * np.exp(a * (1 - r / rm)) - (rm / r) ** 6)


def _noisy_tail():
    r, _ = _rounded(17)
    return r, _lj(r) * (1 + 1e-5 * np.random.default_rng(1).standard_normal(r.size))


@pytest.mark.binding
@pytest.mark.parametrize("table, name, reason", [
    (_crowded, "r", "knots too close"),  # a knot at the next double of its neighbour
    (_barrier, "V", "more than one orbiting range"),
    (lambda: _bumped(-0.5), "V", "more than one orbiting range"),  # a second well
], ids=["nearly-duplicate-knot", "barrier-beyond-the-well", "second-well"])
def test_tables_the_cross_sections_cannot_take_are_refused_naming_the_argument(table, name, reason):
    with pytest.raises(ValueError, match=f"^{name}: .*{reason}"):
        Viscora.TabulatedPotential(*table())


@pytest.mark.binding
@pytest.mark.parametrize("table", [
    lambda: (_lj_grid(), _lj(_lj_grid())), lambda: _rounded(4), lambda: _rounded(6), _exp6_to_30_sigma, _noisy_tail,
], ids=["lennard-jones", "four-digits-uneven", "six-digits-uneven", "exp-6-to-30-sigma", "relative-noise-1e-5"])
def test_realistic_tables_are_accepted(table):
    Viscora.TabulatedPotential(*table())


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals go to the main thread")
def test_ctrl_c_stops_the_cross_sections_of_a_table_promptly():
    # The pair's cross sections take seconds; the signal comes after 0.2 s and
    # reaches the energy being computed on the calling thread.
    table = Viscora.TabulatedPotential(_lj_grid(), _lj(_lj_grid()))
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            timer.start()
            Viscora.transport_coefficients([40 * AMU, 40 * AMU], table, [0.5, 0.5], T, P, order=1)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 3.0


@pytest.mark.binding
def test_potentials_are_refused_where_they_do_not_apply():
    lj = Viscora.LennardJones([1e-21, 2e-21], [3e-10, 3.5e-10])
    with pytest.raises(ValueError, match="^diameters"):
        Viscora.transport_coefficients(MASSES, lj, X, T, P, 2, precision="design")
    with pytest.raises(ValueError, match="^sigma"):
        Viscora.transport_coefficients(MASSES, Viscora.LennardJones([1e-21] * 3, [3e-10] * 3), X, T, P, 2)
    with pytest.raises(ValueError, match="^sigma"):
        Viscora.multicomponent_transport(MASSES + MASSES[:1], lj, [0.2, 0.3, 0.5], T, P, 1)
