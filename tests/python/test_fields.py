"""The coefficients' table and the private one-state solve of the Python package.

The table names every field of TransportCoefficients; the stub must carry the same fields in the
same order, each with its unit. _solve must give what the public functions give, bit for bit,
with the diagnostics in its result instead of warnings.
"""

import ast
import pathlib
import struct
import warnings

import pytest

import Viscora

STUB = pathlib.Path(__file__).resolve().parents[2] / "module" / "Viscora.pyi"
AMU = 1.66053906660e-27
HE_AR = ([4.002602 * AMU, 39.948 * AMU], [[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]])
STATE = (*HE_AR, [0.3, 0.7], 300.0, 1e5)
NAMES = [name for name, _, _ in Viscora._field_table]


def bits(value):
    return struct.pack("<d", value)


def stub_fields():
    """The fields of the stub's TransportCoefficients: name and the comment after it."""
    text = STUB.read_text()
    lines = text.splitlines()
    tree = ast.parse(text)
    (cls,) = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "TransportCoefficients"]
    fields = []
    for node in cls.body:
        if isinstance(node, ast.AnnAssign):
            line = lines[node.lineno - 1]
            fields.append((node.target.id, line.partition("#")[2].strip()))
    return fields


def solve(order, fields, precision="accurate", rtol=None, max_order=None, threads=0, state=STATE):
    return Viscora._solve(*state, order, precision, rtol, max_order, fields, threads)


# ---------------------------------------------------------------- the table


def test_the_result_type_has_the_fields_of_the_table():
    assert Viscora.TransportCoefficients._fields == ("order", *NAMES, "errors")
    doc = Viscora.TransportCoefficients.__doc__
    assert all(f"\n{name} " in doc for name in NAMES), doc


def test_the_stub_has_the_fields_of_the_table_with_their_units():
    fields = stub_fields()
    assert [name for name, _ in fields] == ["order", *NAMES, "errors"]
    comments = dict(fields)
    for name, unit, system in Viscora._field_table:
        assert system in ("diffusion", "viscosity")
        if unit != "1":
            assert comments[name].startswith(unit), (name, unit, comments[name])


# ---------------------------------------------------------------- _solve


@pytest.mark.parametrize("field, public, precision", [
    ("D12", "diffusion_coefficient", "accurate"),
    ("D12", "diffusion_coefficient", "design"),
    ("k_T", "thermal_diffusion_ratio", "accurate"),
    ("k_T", "thermal_diffusion_ratio", "design"),
    ("thermal_conductivity", "thermal_conductivity", "accurate"),
    ("viscosity", "viscosity", "accurate"),
])
def test_one_field_is_its_public_function_bit_for_bit(field, public, precision):
    got = solve(3, [field], precision, threads=None)
    assert set(got) == {"order", "values", "errors", "met", "reached", "design_bound"}
    assert list(got["values"]) == [field]
    assert bits(got["values"][field]) == bits(getattr(Viscora, public)(*STATE, 3, precision=precision))
    assert got["order"] == 3 and got["errors"] is None and got["met"] is None and got["reached"] is None
    assert (got["design_bound"] is None) == (precision == "accurate")


def test_every_field_is_transport_coefficients_bit_for_bit():
    got = solve(4, NAMES)
    expected = Viscora.transport_coefficients(*STATE, 4)
    assert list(got["values"]) == NAMES
    for name in NAMES:
        assert bits(got["values"][name]) == bits(getattr(expected, name)), name


def test_converged_fields_are_transport_coefficients_with_their_errors():
    got = solve("converged", NAMES, rtol=1e-6, max_order=30)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", Viscora.ConvergenceWarning)
        expected = Viscora.transport_coefficients(*STATE, "converged", rtol=1e-6, max_order=30)
    assert got["order"] == expected.order
    for name in NAMES:
        assert bits(got["values"][name]) == bits(getattr(expected, name)), name
        assert bits(got["errors"][name]) == bits(expected.errors[name]), name
    assert got["reached"] == max(expected.errors.values())
    assert got["met"] == (got["reached"] <= 1e-6)


def test_a_converged_field_is_the_one_of_every_fields_convergence():
    one = solve("converged", ["viscosity"], rtol=1e-6, max_order=30)
    every = solve("converged", NAMES, rtol=1e-6, max_order=30)
    assert list(one["values"]) == ["viscosity"] and list(one["errors"]) == ["viscosity"]
    assert bits(one["values"]["viscosity"]) == bits(every["values"]["viscosity"])
    assert one["order"] == every["order"] and one["reached"] == every["reached"]


def test_diagnostics_come_in_the_result_not_as_warnings():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        unmet = solve("converged", ["D12", "viscosity"], rtol=1e-15, max_order=6)
        loose = solve(8, ["D12"], "design")
    assert unmet["met"] is False and unmet["reached"] > 1e-15 and list(unmet["errors"]) == ["D12", "viscosity"]
    assert loose["design_bound"] > 1e-8  # the public call warns for this bound
    with pytest.warns(Viscora.PrecisionWarning):
        Viscora.diffusion_coefficient(*STATE, 8, precision="design")


@pytest.mark.parametrize("options, named", [
    (dict(order=2, fields=["D12", "eta"]), "fields"),
    (dict(order=2, fields=[]), "fields"),
    (dict(order=2, fields=["D12"], threads=-1), "threads"),
    (dict(order=2, fields=["D12"], threads=10**6), "threads"),
    (dict(order=2, fields=["viscosity"], precision="design"), "design"),
    (dict(order=0, fields=["k_T"]), "order"),
    (dict(order="converged", fields=["D12"], rtol=0.0), "rtol"),
    (dict(order="converged", fields=["D12"], max_order=401), "max_order"),
    (dict(order=3, fields=["D12"], max_order=20), "max_order"),
    (dict(order=3, fields=["D12"], precision="fast"), "'accurate', 'design'"),
])
def test_bad_requests_are_refused_naming_the_argument(options, named):
    with pytest.raises(ValueError, match=named):
        solve(**options)


def test_bad_states_are_refused_naming_the_argument():
    with pytest.raises(ValueError, match="mole_fractions"):
        solve(2, ["D12"], state=(*HE_AR, [0.5, 0.6], 300.0, 1e5))


def test_a_model_in_place_of_the_diameters_is_solved_as_the_public_functions_solve_it():
    vhs = Viscora.VHS([[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]], 0.7, 273.0)
    state = (HE_AR[0], vhs, [0.3, 0.7], 300.0, 1e5)
    got = solve(4, ["k_T", "viscosity"], state=state)
    assert bits(got["values"]["k_T"]) == bits(Viscora.thermal_diffusion_ratio(*state, 4))
    assert bits(got["values"]["viscosity"]) == bits(Viscora.viscosity(*state, 4))
    with pytest.raises(ValueError, match="rigid spheres"):
        solve(4, ["D12"], "design", state=state)
