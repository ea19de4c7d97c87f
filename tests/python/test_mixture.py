"""The mixture class: construction, coefficients, bracket integrals and the diffusion system.

Values for the reference mixture (masses 5.5 and 10.1, diameters [[1.5, 2.0], [2.0, 2.5]],
mole fractions 0.3 and 0.7, T = 300, P = 1e5) are bit-exact and compared with ==.
"""

import array
import math
import os
import random
import re
import signal
import threading
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction

import pytest

import Viscora

import known_values

# Drives the binding code: CI runs it on every interpreter, from the wheel and under the sanitizers.
pytestmark = pytest.mark.binding

K_B = 1.38064852e-23
TWO_K_B = 2.76129704e-23
PI_K_B = 4.337435247621906e-23  # formed with pi = 3.14159265359
TWO_PI_K_B = 8.674870495243812e-23

MASSES = [5.5, 10.1]
DIAMETERS = [[1.5, 2.0], [2.0, 2.5]]
FRACTIONS = [0.3, 0.7]
T, P = 300.0, 1e5
M0 = 0.0 + MASSES[0] + MASSES[1]
M1, M2 = MASSES[0] / M0, MASSES[1] / M0
X1, X2 = FRACTIONS
NUMBER_DENSITY = P / (T * K_B)

# ---------------------------------------------------------------- closed forms used as references


def z12(sigma12=2.0, m0=M0, mf1=M1, mf2=M2, temperature=T):
    return (sigma12 * sigma12 * 0.5) * math.sqrt(TWO_PI_K_B * temperature / ((m0 * mf1) * mf2))


def z_like(sigma, mass, temperature=T):
    return (sigma * sigma) * math.sqrt(PI_K_B * temperature / mass)


def f_order(l):
    return 0.5 if l % 2 else 0.25 * (2 - (1 / (l + 1) + 1 / (l + 1)))


def fact_double(n):
    value = 1.0
    for k in range(1, n + 1):
        value *= k
    return value


def bracket_sum(p, q, coefficient, z, even_only=False):
    """Sum over l and r of (collision integral) * coefficient, in ascending order."""
    total = 0.0
    orders = range(2, min(p, q) + 2, 2) if even_only else range(1, min(p, q) + 2)
    for l in orders:
        for r in range(l, p + q + 3 - l):
            omega = (fact_double(r + 1) * f_order(l)) * z
            total = omega * coefficient(p, q, r, l) + total
    return total


def rhs_middle(n=NUMBER_DENSITY, temperature=T, m0=M0):
    return (3 / (n + n)) * math.sqrt((TWO_K_B * temperature) / m0)


# ---------------------------------------------------------------- construction


def test_sample_system_shape_and_types(sample):
    matrix, delta = sample.A_matrix, sample.delta_vector
    assert type(matrix) is list and len(matrix) == 11
    assert all(type(row) is list and len(row) == 11 for row in matrix)
    assert all(type(v) is float for row in matrix for v in row)
    assert type(delta) is list and len(delta) == 11
    assert all(type(v) is float for v in delta)


@pytest.mark.parametrize(
    "masses, diameters, fractions",
    [
        ((5.5, 10.1), ((1.5, 2.0), (2.0, 2.5)), (0.3, 0.7)),
        ([5.5, 10.1], ([1.5, 2.0], (2.0, 2.5)), (0.3, 0.7)),
        (array.array("d", MASSES), [array.array("d", row) for row in DIAMETERS], array.array("d", FRACTIONS)),
    ],
    ids=["tuples", "mixed", "arrays"],
)
def test_any_sequence_type_gives_the_same_system(sample, masses, diameters, fractions):
    obj = Viscora.cpp_Viscora(masses, diameters, fractions, 300, 100000, 5)
    assert obj.A_matrix == sample.A_matrix
    assert obj.delta_vector == sample.delta_vector


def test_integer_inputs_are_taken_as_floats(make_mixture):
    ints = make_mixture(masses=[1, 3], diameters=[[2, 3], [3, 4]], fractions=[1, 2], temperature=300, pressure=100000,
                        order=2)
    floats = make_mixture(masses=[1.0, 3.0], diameters=[[2.0, 3.0], [3.0, 4.0]], fractions=[1.0, 2.0],
                          temperature=300.0, pressure=1e5, order=2)
    assert ints.A_matrix == floats.A_matrix
    assert ints.delta_vector == floats.delta_vector


def test_construction_does_not_change_the_callers_lists(make_mixture):
    masses, diameters, fractions = [5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7]
    make_mixture(masses=masses, diameters=diameters, fractions=fractions, order=1)
    assert (masses, diameters, fractions) == ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7])


def test_only_row_zero_column_one_is_the_cross_diameter(make_mixture):
    lopsided = make_mixture(diameters=[[1.5, 2.0], [9.9, 2.5]], order=2)
    assert lopsided.A_matrix == make_mixture(order=2).A_matrix


def test_extra_entries_beyond_two_species_are_ignored(make_mixture):
    padded = make_mixture(masses=[5.5, 10.1, 99.0], diameters=[[1.5, 2.0, 7.0], [2.0, 2.5, 7.0]],
                          fractions=[0.3, 0.7, 0.5], order=1)
    plain = make_mixture(order=1)
    assert padded.A_matrix == plain.A_matrix
    assert padded.delta_vector == plain.delta_vector


@pytest.mark.parametrize(
    "args",
    [
        ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5, 5.0),
        ("ab", [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5, 1),
        (b"ab", [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5, 1),
        ([5.5, "x"], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5, 1),
        ([5.5, 10.1], [1.5, 2.0], [0.3, 0.7], 300.0, 1e5, 1),
        ([5.5, 10.1], [[1.5, 2.0], [2.0, None]], [0.3, 0.7], 300.0, 1e5, 1),
        ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], 0.3, 300.0, 1e5, 1),
        ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], "300", 1e5, 1),
        ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, None, 1),
        ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5, 2**31),
        ([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5),
        (),
    ],
    ids=["float-N", "str-masses", "bytes-masses", "str-element", "flat-diameters", "None-element",
         "scalar-fractions", "str-temperature", "None-pressure", "N-2**31", "five-args", "no-args"],
)
def test_construction_rejects_wrong_kinds(args):
    with pytest.raises(TypeError):
        Viscora.cpp_Viscora(*args)


def test_construction_takes_no_keywords():
    with pytest.raises(TypeError):
        Viscora.cpp_Viscora(MASSES, DIAMETERS, FRACTIONS, T, P, N=1)


@pytest.mark.parametrize(
    "masses, diameters, fractions, named",
    [
        ([5.5], DIAMETERS, FRACTIONS, "masses"),
        ([], DIAMETERS, FRACTIONS, "masses"),
        (MASSES, DIAMETERS, [0.3], "mole_fractions"),
        (MASSES, DIAMETERS, [], "mole_fractions"),
        (MASSES, [[1.5, 2.0]], FRACTIONS, "diameters"),
        (MASSES, [], FRACTIONS, "diameters"),
        (MASSES, [[1.5], [2.0, 2.5]], FRACTIONS, "diameters"),
        (MASSES, [[], [2.0, 2.5]], FRACTIONS, "diameters"),
        (MASSES, [[1.5, 2.0], [2.0]], FRACTIONS, "diameters"),
        (MASSES, [[1.5, 2.0], [2.0, 2.5], [1.0, 1.0]], FRACTIONS, "diameters"),
        (MASSES, [[1.5, 2.0], [2.0, 2.5], [1.0, 1.0, 1.0]], FRACTIONS, "diameters"),
    ],
    ids=["one-mass", "no-mass", "one-fraction", "no-fraction", "one-row", "no-row", "short-row-0", "empty-row-0",
         "short-row-1", "short-row-2", "more-rows-than-masses"],
)
def test_short_input_is_refused_naming_the_argument(masses, diameters, fractions, named):
    with pytest.raises(ValueError, match=named):
        Viscora.cpp_Viscora(masses, diameters, fractions, T, P, 1)


def test_a_third_species_with_full_rows_is_accepted(make_mixture):
    obj = make_mixture(masses=[5.5, 10.1, 1.0], diameters=[[1.5, 2.0], [2.0, 2.5], [1.0, 1.0, 1.0]], order=0)
    # m0 then includes the third mass, which the right-hand side shows.
    assert obj.delta_vector == [rhs_middle(m0=0.0 + 5.5 + 10.1 + 1.0)]


@pytest.mark.parametrize("order", [-1, -2, -(2**31), (2**31 - 2) // 2 + 1, 2**31 - 1])
def test_orders_without_a_system_size_are_a_length_error(order):
    with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
        Viscora.cpp_Viscora(MASSES, DIAMETERS, FRACTIONS, T, P, order)


@pytest.mark.parametrize("order", [83, 84, 1000, (2**31 - 2) // 2])
def test_orders_past_the_largest_supported_are_refused(order):
    with pytest.raises(ValueError, match=r"\b82\b"):
        Viscora.cpp_Viscora(MASSES, DIAMETERS, FRACTIONS, T, P, order)


# ---------------------------------------------------------------- attributes


@pytest.mark.parametrize("name", ["A_matrix", "delta_vector"])
def test_results_are_read_only(sample, name):
    before = getattr(sample, name)
    with pytest.raises(AttributeError):
        setattr(sample, name, [])
    with pytest.raises(AttributeError):
        delattr(sample, name)
    assert getattr(sample, name) == before


def test_instances_take_no_new_attributes(sample):
    with pytest.raises(AttributeError):
        sample.extra = 1


def test_matrix_reads_are_fresh_copies(sample):
    first = sample.A_matrix
    expected = first[0][0]
    first[0][0] = 1.0
    first[3].append(9.0)
    first.pop()
    second = sample.A_matrix
    assert second[0][0] == expected
    assert len(second) == 11 and all(len(row) == 11 for row in second)
    assert second is not sample.A_matrix
    assert all(a is not b for a, b in zip(second, sample.A_matrix))


def test_rhs_reads_are_fresh_copies(sample):
    first = sample.delta_vector
    first[5] = 0.0
    first.append(1.0)
    second = sample.delta_vector
    assert second[5] == rhs_middle() and len(second) == 11
    assert second is not sample.delta_vector


def test_constructor_signature_lists_the_parameter_types():
    doc = Viscora.cpp_Viscora.__init__.__doc__
    pattern = (r"\(self: Viscora\.cpp_Viscora, masses: list\[float\], diameters: list\[list\[float\]\], "
               r"mole_fractions: list\[float\], T: float, p: float, N: int, /\) -> None")
    assert re.search(pattern, doc, flags=re.IGNORECASE), doc


# ---------------------------------------------------------------- coefficient A

A_VALUES = [(args, float(v[0])) for args, v, _ in known_values.load("A", 4, 1)]


@pytest.mark.parametrize("args, expected", A_VALUES, ids=[str(a) for a, _ in A_VALUES])
def test_coefficient_a_value(sample, args, expected):
    assert sample.A(*args) == expected


def test_coefficient_a_order_of_p_and_q_shows_in_the_last_bit(sample):
    assert sample.A(2, 5, 6, 1) != sample.A(5, 2, 6, 1)
    assert abs(Fraction(sample.A(2, 5, 6, 1)) - Fraction(655, 192)) < Fraction(1, 10**14)


@pytest.mark.parametrize("p, q", [(p, q) for p in range(4) for q in range(4)])
def test_coefficient_a_vanishes_outside_its_index_range(sample, p, q):
    for r in range(-2, p + q + 5):
        for l in range(1, 8):
            if l - 1 > min(p, q, r, p + q + 1 - r):
                assert sample.A(p, q, r, l) == 0.0, (p, q, r, l)


def test_coefficient_a_ignores_the_mixture(make_mixture, sample):
    other = make_mixture(masses=[1.0, 40.0], diameters=[[3.0, 1.0], [1.0, 1.0]], fractions=[0.9, 0.1],
                         temperature=10.0, order=0)
    args = [(p, q, r, l) for p in range(4) for q in range(4) for l in range(1, 3) for r in range(l, p + q + 2)]
    assert [other.A(*a) for a in args] == [sample.A(*a) for a in args]


# ---------------------------------------------------------------- coefficient A'

# Exact values for M1 = M2 = 1/2, M1 = 1/4 and M1 = 0.35 (to a few ulps for the last).
A_PRIME_TABLE = [(args, *values) for args, values, _ in known_values.load("A_prime", 4, 3)]
TABLE_IDS = [str(row[0]) for row in A_PRIME_TABLE]


@pytest.mark.parametrize("masses", [[1.0, 1.0], [0.5, 0.5], [7.0, 7.0]], ids=["1-1", "half", "7-7"])
@pytest.mark.parametrize("args, half, quarter, _", A_PRIME_TABLE, ids=TABLE_IDS)
def test_coefficient_a_prime_equal_masses(make_mixture, masses, args, half, quarter, _):
    assert make_mixture(masses=masses).A_prime(*args) == float(Fraction(half))


@pytest.mark.parametrize("masses", [[0.25, 0.75], [1.0, 3.0]], ids=["quarter", "1-3"])
@pytest.mark.parametrize("args, half, quarter, _", A_PRIME_TABLE, ids=TABLE_IDS)
def test_coefficient_a_prime_quarter_mass_fraction(make_mixture, masses, args, half, quarter, _):
    assert make_mixture(masses=masses).A_prime(*args) == float(Fraction(quarter))


@pytest.mark.parametrize("args, half, quarter, decimal", A_PRIME_TABLE, ids=TABLE_IDS)
def test_coefficient_a_prime_mass_fraction_035(make_mixture, args, half, quarter, decimal):
    got = make_mixture(masses=[0.35, 0.65]).A_prime(*args)
    exact = float(Fraction(decimal))
    if exact == 0.0:
        assert got == 0.0
    else:
        assert abs(got - exact) <= 4 * math.ulp(exact)


def test_coefficient_a_prime_035_last_bit(make_mixture):
    assert make_mixture(masses=[0.35, 0.65]).A_prime(1, 1, 1, 1) == 2.3135937500000003


def test_coefficient_a_prime_of_the_sample(sample):
    assert sample.A_prime(1, 1, 1, 1) == 2.2997529116935556


@pytest.mark.parametrize("masses", [[0.25, 0.75], [5.5, 10.1], [0.35, 0.65]])
def test_coefficient_a_prime_order_of_p_and_q_shows_in_the_last_bit(make_mixture, masses):
    obj = make_mixture(masses=masses)
    a, b = obj.A_prime(2, 6, 5, 1), obj.A_prime(6, 2, 5, 1)
    assert a != b and abs(a - b) <= 4 * math.ulp(a)


def test_coefficient_a_prime_with_a_massless_first_species(make_mixture):
    obj = make_mixture(masses=[0.0, 1.0])
    assert obj.A_prime(0, 0, 1, 1) == 1.0
    assert obj.A_prime(1, 0, 1, 1) == 2.5
    assert math.isnan(obj.A_prime(1, 1, 1, 1))


@pytest.mark.parametrize("p, q", [(p, q) for p in range(4) for q in range(4)])
def test_coefficient_a_prime_vanishes_outside_its_index_range(sample, p, q):
    for r in range(p + q + 2, p + q + 5):
        assert sample.A_prime(p, q, r, 1) == 0.0
    for l in range(min(p, q) + 2, min(p, q) + 5):
        for r in range(0, p + q + 3):
            assert sample.A_prime(p, q, r, l) == 0.0


# ---------------------------------------------------------------- coefficient A'''

A3_VALUES = [(args, float(v[0])) for args, v, _ in known_values.load("A_trippleprime", 4, 1)]


@pytest.mark.parametrize("args, expected", A3_VALUES, ids=[str(a) for a, _ in A3_VALUES])
def test_coefficient_a_trippleprime_value(sample, args, expected):
    assert sample.A_trippleprime(*args) == expected


def test_coefficient_a_trippleprime_is_zero_for_odd_l_although_a_is_not(sample):
    assert sample.A(1, 1, 1, 1) != 0.0
    assert sample.A_trippleprime(1, 1, 1, 1) == 0.0


# ---------------------------------------------------------------- argument limits of the coefficients

COEFFICIENTS = ["A", "A_prime", "A_trippleprime"]
LIMIT = 2**26


@pytest.mark.parametrize("method", COEFFICIENTS)
@pytest.mark.parametrize(
    "args",
    [(LIMIT + 1, 1, 2, 2), (1, LIMIT + 1, 2, 2), (1, 1, LIMIT + 1, 2), (1, 1, 2, LIMIT + 2),
     (1, 1, 2, -LIMIT - 2), (-LIMIT - 1, 1, 2, 2), (2**31 - 1,) * 3 + (2**31 - 2,), (-(2**31),) * 4],
)
def test_coefficient_arguments_past_the_limit_overflow(sample, method, args):
    with pytest.raises(OverflowError, match=r"coefficient arguments must lie within \+-67108864"):
        getattr(sample, method)(*args)


@pytest.mark.parametrize("method", COEFFICIENTS)
@pytest.mark.parametrize("args", [(300, 300, 300, 2), (1, 1, 1, -1000), (LIMIT, LIMIT, 2, 2), (170, 170, 300, 2)])
def test_coefficients_too_large_for_a_product_are_refused(sample, method, args):
    with pytest.raises(ValueError, match=r"Product capacity exceeded: at most 1000 "):
        getattr(sample, method)(*args)


@pytest.mark.parametrize("method", ["A", "A_prime"])
def test_odd_l_past_capacity_is_refused(sample, method):
    # (The pure-species coefficient is zero for odd l without forming any term.)
    with pytest.raises(ValueError, match=r"Product capacity exceeded: at most 1000 "):
        getattr(sample, method)(300, 300, 300, 1)


def test_large_but_supported_coefficient_is_finite(sample):
    value = sample.A(0, 48, 48, 1)
    assert math.isfinite(value) and value > 0


@pytest.mark.parametrize("method", COEFFICIENTS)
@pytest.mark.parametrize("args", [(1, 1, 1.0, 1), (1, 1, 1), (1, 1, 1, 1, 1), (1, 1, "1", 1), (1, 1, 1, 2**31)])
def test_coefficients_reject_wrong_arguments(sample, method, args):
    with pytest.raises(TypeError):
        getattr(sample, method)(*args)


# ---------------------------------------------------------------- bracket integrals


def test_collision_prefactors_of_the_reference_formulas():
    # The closed forms above reproduce the published constants of the sample mixture.
    assert z12() == 1.7097884956179022e-10
    assert z_like(1.5, 5.5) == 1.0944055906228292e-10
    assert z_like(2.5, 10.1) == 2.243347024444961e-10


INTEGRAL_VALUES = [(method, args, float(v[0])) for method in ("H_ij", "H_i", "H_simple")
                   for args, v, _ in known_values.load(method, 3, 1)]


@pytest.mark.parametrize("method, args, expected", INTEGRAL_VALUES,
                         ids=[f"{m}{a}" for m, a, _ in INTEGRAL_VALUES])
def test_bracket_integral_value(sample, method, args, expected):
    assert getattr(sample, method)(*args) == expected


def test_single_term_integrals_follow_their_closed_forms(sample):
    assert sample.H_ij(0, 0, 12) == -8 * math.sqrt(M1 * M2) * z12()
    assert sample.H_i(0, 0, 12) == 8 * M2 * z12()
    assert sample.H_i(0, 0, 21) == 8 * M1 * z12()
    assert sample.H_simple(1, 1, 1) == 8 * z_like(1.5, 5.5)
    assert sample.H_simple(1, 1, 2) == 8 * z_like(2.5, 10.1)
    assert sample.H_simple(1, 1, 5) == 8 * z12()


@pytest.mark.parametrize("p, q", [(p, q) for p in range(5) for q in range(5)])
def test_cross_integral_is_unchanged_by_exchanging_indices_and_species(sample, p, q):
    assert sample.H_ij(q, p, 21) == sample.H_ij(p, q, 12)


@pytest.mark.parametrize("p, q", [(p, q) for p in range(5) for q in range(5)])
def test_integrals_are_the_documented_double_sums(sample, make_mixture, p, q):
    swapped = make_mixture(masses=MASSES[::-1])  # its A' sees the exchanged mass fractions
    z12_swapped = z12(mf1=M2, mf2=M1)
    h_ij = bracket_sum(p, q, sample.A, z12())
    assert sample.H_ij(p, q, 12) == h_ij * ((M2 ** (p + 0.5) * 8) * M1 ** (q + 0.5))
    h_ij_21 = bracket_sum(p, q, sample.A, z12_swapped)
    assert sample.H_ij(p, q, 21) == h_ij_21 * ((M1 ** (p + 0.5) * 8) * M2 ** (q + 0.5))
    assert sample.H_i(p, q, 12) == bracket_sum(p, q, sample.A_prime, z12()) * 8
    assert sample.H_i(p, q, 21) == bracket_sum(p, q, swapped.A_prime, z12_swapped) * 8
    if min(p, q) > 0:
        for code, z in [(1, z_like(1.5, 5.5)), (2, z_like(2.5, 10.1)), (12, z12())]:
            expected = bracket_sum(p, q, sample.A_trippleprime, z, even_only=True) * 8
            assert sample.H_simple(p, q, code) == expected


def test_species_two_calls_leave_later_species_one_results_unchanged(make_mixture):
    obj = make_mixture(order=1)

    def probe():
        return [obj.A_prime(2, 1, 2, 1), obj.H_i(1, 1, 12), obj.H_ij(1, 1, 12), obj.H_i(2, 2, 21)]

    before = probe()
    for p, q in [(1, 2), (-3, 2), (2, -3), (-1, -1), (0, 0)]:
        obj.H_ij(p, q, 21)
        obj.H_i(p, q, 21)
        assert probe() == before, (p, q)


@pytest.mark.parametrize("method", ["H_ij", "H_i"])
def test_failed_species_two_call_leaves_later_results_unchanged(make_mixture, method):
    obj = make_mixture(order=1)
    before = [obj.A_prime(2, 1, 2, 1), obj.H_i(1, 1, 12)]
    with pytest.raises(ValueError, match="capacity"):
        getattr(obj, method)(2000, 1, 21)
    with pytest.raises(OverflowError):
        getattr(obj, method)(LIMIT + 1, 0, 21)
    assert [obj.A_prime(2, 1, 2, 1), obj.H_i(1, 1, 12)] == before


def test_integral_codes_are_strict_ints(sample):
    with pytest.raises(TypeError):
        sample.H_i(1, 1, 12.0)
    assert sample.H_simple(1, 1, True) == sample.H_simple(1, 1, 1)


@pytest.mark.parametrize("method", ["H_ij", "H_i", "H_simple"])
def test_integrals_past_capacity_are_refused(sample, method):
    with pytest.raises(ValueError, match=r"Product capacity exceeded"):
        getattr(sample, method)(200, 200, 1)


# ---------------------------------------------------------------- diffusion system


def entry(matrix, p, q, n_order):
    """The entry at expansion indices (p, q) of a system of order n_order."""
    return matrix[p + n_order][q + n_order]


def test_order_zero_system(make_mixture):
    obj = make_mixture(order=0)
    assert obj.A_matrix == [[M1 * X1 * X2 * obj.H_i(0, 0, 12)]]
    assert obj.delta_vector == [rhs_middle()]


def test_right_hand_side_value(sample):
    assert sample.delta_vector[5] == (3 / (2 * NUMBER_DENSITY)) * math.sqrt(2 * K_B * T / M0)


@pytest.mark.parametrize("fractions", [[0.3, 0.7], [0.3, 0.3], [1.5, -0.25]])
def test_order_one_system(make_mixture, fractions):
    x1, x2 = fractions
    obj = make_mixture(fractions=fractions, order=1)
    sq1, sq2 = math.pow(M1, 0.5), math.pow(M2, 0.5)
    expected = {
        (-1, -1): x1 * x2 * obj.H_i(1, 1, 21) + x2 * x2 * obj.H_simple(1, 1, 2),
        (0, -1): (-sq2) * x1 * x2 * obj.H_i(0, 1, 21),
        (0, 0): M1 * x1 * x2 * obj.H_i(0, 0, 12),
        (1, -1): x1 * x2 * obj.H_ij(1, 1, 12),
        (1, 0): sq1 * x1 * x2 * obj.H_i(1, 0, 12),
        (1, 1): x1 * x2 * obj.H_i(1, 1, 12) + x1 * x1 * obj.H_simple(1, 1, 1),
    }
    matrix = obj.A_matrix
    for (p, q), value in expected.items():
        assert entry(matrix, p, q, 1) == value, (p, q)
        assert entry(matrix, q, p, 1) == value, (q, p)
    assert obj.delta_vector == [0.0, rhs_middle(), 0.0]


def test_every_entry_follows_its_case(sample):
    n_order = 5
    matrix = sample.A_matrix
    sq1, sq2 = math.pow(M1, 0.5), math.pow(M2, 0.5)
    for p in range(-n_order, n_order + 1):
        for q in range(-n_order, p + 1):
            if p == 0 and q == 0:
                value = M1 * X1 * X2 * sample.H_i(0, 0, 12)
            elif p == 0:
                value = (-sq2) * X1 * X2 * sample.H_i(0, -q, 21)
            elif q == 0:
                value = sq1 * X1 * X2 * sample.H_i(p, 0, 12)
            elif q > 0:
                value = X1 * X2 * sample.H_i(p, q, 12) + X1 * X1 * sample.H_simple(p, q, 1)
            elif p > 0:
                value = X1 * X2 * sample.H_ij(p, -q, 12)
            else:
                value = X1 * X2 * sample.H_i(-p, -q, 21) + X2 * X2 * sample.H_simple(-p, -q, 2)
            assert entry(matrix, p, q, n_order) == value, (p, q)


def test_matrix_is_exactly_symmetric(sample):
    matrix = sample.A_matrix
    assert all(matrix[i][j] == matrix[j][i] for i in range(11) for j in range(11))


def test_rhs_has_only_the_middle_entry(sample):
    delta = sample.delta_vector
    assert delta[5] != 0.0 and math.isfinite(delta[5])
    assert delta[:5] == [0.0] * 5 and delta[6:] == [0.0] * 5


def test_large_order_system_is_finite_and_symmetric(make_mixture):
    obj = make_mixture(order=30)
    matrix, delta = obj.A_matrix, obj.delta_vector
    assert len(matrix) == 61 and all(len(row) == 61 for row in matrix)
    assert all(math.isfinite(v) for row in matrix for v in row)
    assert all(matrix[i][j] == matrix[j][i] for i in range(61) for j in range(i))
    assert [i for i, v in enumerate(delta) if v != 0.0] == [30]


# ---------------------------------------------------------------- threads


def _calls():
    calls = []
    for p in range(6):
        for q in range(6):
            calls += [("H_ij", (p, q, 21)), ("H_ij", (p, q, 12)), ("H_i", (p, q, 21)), ("H_i", (p, q, 12)),
                      ("H_simple", (p, q, 2)), ("A_prime", (p, q, p + q, 1)), ("A", (p, q, p + q, 1)),
                      ("A_trippleprime", (p, q, p + q, 2))]
    return calls


def test_concurrent_calls_on_one_object_match_serial_calls(make_mixture):
    obj = make_mixture(order=1)
    calls = _calls()
    serial = {c: getattr(obj, c[0])(*c[1]) for c in calls}
    work = calls * 12
    random.Random(7).shuffle(work)
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda c: getattr(obj, c[0])(*c[1]), work))
    mismatches = [(c, r, serial[c]) for c, r in zip(work, results) if r != serial[c]]
    assert mismatches == []


def test_concurrent_constructions_match_serial_ones(make_mixture):
    variants = [dict(order=3), dict(order=3, masses=[10.1, 5.5]), dict(order=2, fractions=[0.5, 0.5]),
                dict(order=3, temperature=1000.0)]
    serial = [(make_mixture(**v).A_matrix, make_mixture(**v).delta_vector) for v in variants]
    with ThreadPoolExecutor(max_workers=8) as pool:
        objs = list(pool.map(lambda v: make_mixture(**v), variants * 3))
    assert [(o.A_matrix, o.delta_vector) for o in objs] == serial * 3


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(), reason="signals go to the main thread")
def test_ctrl_c_stops_a_construction_and_leaves_no_object():
    # N = 40 takes seconds on any core count; the signal comes after 50 ms.
    timer = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT))
    obj = None
    try:
        # Started inside, so that a signal arriving before the call is raised here too.
        with pytest.raises(KeyboardInterrupt):
            timer.start()
            obj = Viscora.cpp_Viscora([5.5, 10.1], [[1.5, 2.0], [2.0, 2.5]], [0.3, 0.7], 300.0, 1e5, 40)
    finally:
        timer.cancel()
    assert obj is None
