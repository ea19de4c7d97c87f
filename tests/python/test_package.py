"""The package viscora over the native module: the same values, one set of inputs, errors that name the argument."""
import concurrent.futures
import functools
import multiprocessing
import pickle
import warnings

import numpy as np
import pytest

import Viscora
import viscora

AMU = 1.66053906660e-27
HE_AR = dict(masses=[4.002602 * AMU, 39.948 * AMU], diameters=[[2.18e-10, 2.91e-10], [2.91e-10, 3.64e-10]])
M, D = HE_AR["masses"], HE_AR["diameters"]
X = [0.3, 0.7]


def call(name, *args, **options):
    return getattr(viscora, name)(M, D, X, 300.0, 1e5, *args, **options)


# ------------------------------------------------------------ values as the native module gives them


@pytest.mark.parametrize("name, order, precision", [
    ("diffusion_coefficient", 0, "accurate"),
    ("diffusion_coefficient", 20, "accurate"),
    ("diffusion_coefficient", 6, "design"),
    ("thermal_diffusion_ratio", 3, "accurate"),
    ("thermal_conductivity", 3, "design"),
    ("viscosity", 4, "accurate"),
])
@pytest.mark.filterwarnings("ignore::Viscora.PrecisionWarning")
def test_solvers_give_the_native_values_bit_for_bit(name, order, precision):
    got = call(name, order, precision=precision)
    assert type(got) is float
    assert got == getattr(Viscora, name)(M, D, X, 300.0, 1e5, order, precision=precision)


def test_transport_coefficients_and_system_are_the_native_ones():
    got = call("transport_coefficients", 5)
    native = Viscora.transport_coefficients(M, D, X, 300.0, 1e5, 5)
    assert isinstance(got, viscora.TransportCoefficients)
    assert tuple(got) == tuple(native)
    A, delta = call("diffusion_system", 3, precision="design")
    mixture = Viscora.cpp_Viscora(M, D, X, 300.0, 1e5, 3)
    assert A.tolist() == mixture.A_matrix and delta.tolist() == mixture.delta_vector


def test_converged_is_offered_by_every_solver_and_matches_transport_coefficients():
    comparable = [AMU, 2 * AMU]  # converges within a few orders
    every = viscora.transport_coefficients(comparable, D, X, 300.0, 1e5, "converged", rtol=1e-8)
    assert every.errors is not None and max(every.errors.values()) <= 1e-8
    for name, field in [("diffusion_coefficient", "D12"), ("thermal_diffusion_ratio", "k_T"),
                        ("thermal_conductivity", "thermal_conductivity"), ("viscosity", "viscosity")]:
        assert getattr(viscora, name)(comparable, D, X, 300.0, 1e5, "converged", rtol=1e-8) == getattr(every, field)


@pytest.mark.parametrize("name", ["diffusion_coefficient", "thermal_conductivity", "viscosity",
                                  "transport_coefficients"])
def test_every_solver_sweeps_and_each_element_is_the_single_state_call(name):
    x1 = np.array([0.0, 0.25, 1.0])
    fractions = np.stack([x1, 1 - x1], axis=1)
    temperatures = np.array([[250.0], [400.0]])
    swept = getattr(viscora, name)(M, D, fractions, temperatures, 1e5, 3)
    first = swept.D12 if name == "transport_coefficients" else swept
    assert first.shape == (2, 3)
    for i in range(2):
        for j in range(3):
            one = getattr(viscora, name)(M, D, list(fractions[j]), float(temperatures[i, 0]), 1e5, 3)
            if name == "transport_coefficients":
                assert [swept[f][i, j] for f in range(1, 7)] == list(one[1:7])
            else:
                assert swept[i, j] == one


def test_an_array_input_gives_arrays_even_for_one_state():
    got = viscora.diffusion_coefficient(M, D, np.array(X), 300.0, 1e5, 2)
    assert isinstance(got, np.ndarray) and got.shape == ()
    assert float(got) == viscora.diffusion_coefficient(M, D, X, 300.0, 1e5, 2)


def test_per_species_diameters_collide_at_their_mean():
    d1, d2 = 2.18e-10, 3.64e-10
    mean = (d1 + d2) / 2
    assert (viscora.transport_coefficients(M, [d1, d2], X, 300.0, 1e5, 4)
            == viscora.transport_coefficients(M, [[d1, mean], [mean, d2]], X, 300.0, 1e5, 4))


@pytest.mark.parametrize("model", [
    viscora.RigidSpheres([2.18e-10, 3.64e-10]),
    viscora.VHS([4.17e-10, 2.33e-10], [0.81, 0.66], 273.0),
    viscora.VSS([4.11e-10, 2.30e-10], [0.81, 0.66], [1.40, 1.26], 273.0),
    viscora.InversePower(9, [1.1e-96, 2.3e-96]),
])
def test_models_go_in_place_of_the_diameters_as_in_the_native_module(model):
    got = viscora.transport_coefficients(M, model, [[0.3, 0.7], [0.6, 0.4]], 400.0, 1e5, 4)
    for k, x in enumerate(([0.3, 0.7], [0.6, 0.4])):
        native = Viscora.transport_coefficients(M, model, x, 400.0, 1e5, 4)
        assert [got[f][k] for f in range(1, 7)] == list(native[1:7])
    assert viscora.diffusion_coefficient(M, model, X, 400.0, 1e5, 0) == Viscora.diffusion_coefficient(
        M, model, X, 400.0, 1e5, 0)


def test_pandas_objects_are_taken_by_position():
    pd = pytest.importorskip("pandas")
    masses = pd.Series(M, index=["He", "Ar"])
    fractions = pd.DataFrame({"x_He": [0.3, 0.5], "x_Ar": [0.7, 0.5]}, index=[10, 20])
    got = viscora.diffusion_coefficient(masses, pd.Series([2.18e-10, 3.64e-10], index=["He", "Ar"]), fractions,
                                        pd.Series([300.0, 300.0], index=[10, 20]), 1e5, 3)
    assert list(got) == [viscora.diffusion_coefficient(M, [2.18e-10, 3.64e-10], [x, 1 - x], 300.0, 1e5, 3)
                         for x in (0.3, 0.5)]


def test_units_are_the_si_values():
    assert viscora.amu == 1.66053906660e-27 and viscora.angstrom == 1e-10 and viscora.bar == 1e5
    assert viscora.atm == 101325.0 and viscora.k_B == 1.380649e-23


# ------------------------------------------------------------ errors that name the argument


@pytest.mark.parametrize("change, error, words", [
    (dict(masses="He-Ar"), TypeError, "masses: expected two masses"),
    (dict(masses=[M[0]]), ValueError, "masses: expected two masses in kg, got shape (1,)"),
    (dict(masses=[M[0], -M[1]]), ValueError, "masses: must be positive"),
    (dict(diameters=[1e-10, 2e-10, 3e-10]), ValueError, "diameters: expected [d1, d2], the 2 x 2 matrix"),
    (dict(diameters=viscora.VHS([4e-10, 2e-10], 0.7, 273.0), precision="design"), ValueError, "design"),
    (dict(diameters=[[1e-10, 2e-10], [3e-10, 1e-10]]), ValueError, "diameters: the matrix must be symmetric"),
    (dict(mole_fractions=0.5), ValueError, "mole_fractions: expected two mole fractions"),
    (dict(mole_fractions=[[0.5, 0.5], [0.3]]), TypeError, "mole_fractions: expected two mole fractions"),
    (dict(mole_fractions=[0.3, 0.6]), ValueError, "mole_fractions: must sum to 1"),
    (dict(mole_fractions=[1.2, -0.2]), ValueError, "mole_fractions: must be finite and not negative"),
    (dict(temperature=-5.0), ValueError, "temperature: must be positive and finite (K), got -5.0"),
    (dict(temperature="hot"), TypeError, "temperature: expected a temperature in K"),
    (dict(pressure=[1e5, float("nan")]), ValueError, "pressure: must be positive and finite (Pa), got nan"),
    (dict(mole_fractions=np.full((3, 2), 0.5), temperature=[300.0, 400.0]), ValueError, "do not broadcast"),
    (dict(order=5.0), TypeError, "order: expected an int or 'converged', got 5.0"),
    (dict(order=True), TypeError, "order: expected an int or 'converged', got True"),
    (dict(order=None), TypeError, "order: expected an int or 'converged', got None"),
    (dict(order=-1), ValueError, "order: transport_coefficients takes an order from 1 to 400"),
    (dict(order=0), ValueError, "order: transport_coefficients takes an order from 1 to 400"),
    (dict(order=2**40), ValueError, "got 1099511627776"),
    (dict(order="convergd"), ValueError, "order: expected an int or 'converged', got 'convergd'"),
    (dict(rtol=1e-6), ValueError, "rtol: applies to order='converged' only"),
    (dict(max_order=40), ValueError, "max_order: applies to order='converged' only"),
    (dict(order="converged", rtol=0.0), ValueError, "rtol: must be positive and finite, got 0.0"),
    (dict(order="converged", max_order=401), ValueError, "max_order: must lie between 1 and 400, got 401"),
    (dict(order="converged", max_order=40.0), TypeError, "max_order: expected an int"),
    (dict(order="converged", precision="design"), ValueError, "needs precision='accurate'"),
    (dict(order=83, precision="design"), ValueError, "from 1 to 82 in precision='design'"),
    (dict(precision="fast"), ValueError, "precision: expected 'accurate' or 'design', got 'fast'"),
    (dict(precision=None), TypeError, "precision: expected 'accurate' or 'design'"),
    (dict(threads=0), ValueError, "threads: expected None (automatic) or a positive int, got 0"),
    (dict(threads=2.0), TypeError, "threads: expected None (automatic) or a positive int, got 2.0"),
])
def test_bad_arguments_raise_naming_the_argument(change, error, words):
    arguments = dict(masses=M, diameters=D, mole_fractions=X, temperature=300.0, pressure=1e5, order=3)
    arguments.update(change)
    with pytest.raises(error) as raised:
        viscora.transport_coefficients(**arguments)
    message = str(raised.value)
    assert words in message
    assert "\n" not in message and "Invoked with" not in message and "Unable to cast" not in message


def test_the_viscosity_has_no_design_precision():
    with pytest.raises(ValueError, match="precision: 'design' defines no viscosity system"):
        call("viscosity", 3, precision="design")
    assert call("transport_coefficients", 3, precision="design").viscosity is None


def test_a_missing_or_unknown_argument_is_pythons_own_type_error():
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'order'"):
        viscora.diffusion_coefficient(M, D, X, 300.0, 1e5)
    with pytest.raises(TypeError, match="unexpected keyword argument 'presision'"):
        call("diffusion_coefficient", 3, presision="design")


@pytest.mark.parametrize("change, words", [
    (dict(masses=[4.0, 40.0]), "masses: 4 kg is far from any molecule's (1e-31 to 1e-20 kg); were they in amu?"),
    (dict(masses=[9.1e-31, 1e-20]), None),
    (dict(diameters=[2.18, 3.64]), "diameters: 2.18 m is far from any molecule's"),
    (dict(diameters=[2e-4, 2e-4]), "the solvers take SI units (m)"),
])
def test_inputs_far_from_any_molecule_warn_with_the_unit_meant(change, words):
    arguments = dict(masses=M, diameters=D, mole_fractions=X, temperature=300.0, pressure=1e5, order=1)
    arguments.update(change)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        viscora.diffusion_coefficient(**arguments)
    units = [str(w.message) for w in caught if issubclass(w.category, viscora.UnitWarning)]
    if words is None:
        assert units == []
    else:
        assert len(units) == 1 and words in units[0]


# ------------------------------------------------------------ warnings at the user's line


def _lines_of(source, marker):
    return [n for n, line in enumerate(source.splitlines(), 1) if marker in line]


USER_MODULE = """\
import viscora
m = [1 * viscora.amu, 1e6 * viscora.amu]
d = [3e-10, 3e-10]
viscora.transport_coefficients(m, d, [0.0, 1.0], 300.0, 1e5, "converged", max_order=20)  # warns here
def inside():
    return viscora.diffusion_coefficient(m, d, [0.0, 1.0], 300.0, 1e5, "converged",
                                         max_order=20)
inside()  # and not here
viscora.diffusion_system([4.0, 40.0], d, [0.5, 0.5], 300.0, 1e5, 8, precision="design")  # unit, precision
"""


def test_warnings_point_at_the_users_line_at_module_level_and_in_a_function():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        exec(compile(USER_MODULE, "user_module.py", "exec"), {"__name__": "user_module"})
    where = [(w.category.__name__, w.filename, w.lineno) for w in caught]
    assert where == [("ConvergenceWarning", "user_module.py", 4), ("ConvergenceWarning", "user_module.py", 6),
                     ("UnitWarning", "user_module.py", 9), ("PrecisionWarning", "user_module.py", 9)]
    assert "not met with orders up to 20" in str(caught[0].message)


def test_a_sweep_warns_once_naming_how_many_states_missed():
    # A light trace in a heavy gas converges slowly; the heavy trace in the light gas meets 1e-6 by N = 20.
    with pytest.warns(viscora.ConvergenceWarning, match=r"rtol = 1e-06 not met with orders up to 20 for 1 of 2 "
                                                          r"states; the estimate returned has a relative error"):
        viscora.transport_coefficients([AMU, 1e6 * AMU], [3e-10, 3e-10], [[0.0, 1.0], [1.0, 0.0]], 300.0, 1e5,
                                       "converged", rtol=1e-6, max_order=20)


# ------------------------------------------------------------ functions that go to other processes


def test_solvers_pickle_by_reference():
    for f in (viscora.transport_coefficients, functools.partial(viscora.diffusion_coefficient, M, D)):
        assert pickle.loads(pickle.dumps(f)) == f or pickle.loads(pickle.dumps(f)).func is f.func


def test_a_process_pool_runs_the_solvers():
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        partial = functools.partial(viscora.diffusion_coefficient, M, D)
        futures = [pool.submit(viscora.transport_coefficients, M, D, X, 300.0, 1e5, 3),
                   pool.submit(partial, X, 300.0, 1e5, 4)]
        every, d12 = (f.result(timeout=120) for f in futures)
    assert every == call("transport_coefficients", 3)
    assert d12 == call("diffusion_coefficient", 4)


def test_the_native_module_is_unchanged_beside_the_package():
    assert Viscora.__doc__ == "This is documentation"
    assert viscora.cpp_Viscora is Viscora.cpp_Viscora and viscora.Fac is Viscora.Fac
    assert viscora.cpp_tests() == 0
    assert viscora.__version__ == Viscora.__version__


def test_the_one_state_native_solver_is_used_where_the_module_has_it(monkeypatch):
    # The contract of Viscora._solve: one state, the fields asked for, and no warnings of its own.
    from viscora import _native

    calls = []

    def one_state(masses, diameters, mole_fractions, temperature, pressure, order, precision, rtol, max_order,
                  fields, threads):
        calls.append((mole_fractions, temperature, order, precision, rtol, max_order, tuple(fields)))
        return {"order": 7, "values": {f: 1.0 + mole_fractions[0] for f in fields},
                "errors": {f: 0.5 for f in fields}, "met": False, "reached": 0.5, "design_bound": 0.0}

    monkeypatch.setattr(Viscora, "_solve", one_state, raising=False)
    monkeypatch.setattr(_native, "_HAS_SWEEP", False)  # two states would otherwise go to _sweep
    with pytest.warns(viscora.ConvergenceWarning, match="for 2 of 2 states; .* relative error of up to 0.5"):
        got = viscora.diffusion_coefficient(M, D, [[0.25, 0.75], [0.5, 0.5]], 300.0, 1e5, "converged", rtol=1e-3)
    assert got.tolist() == [1.25, 1.5]
    assert calls == [([0.25, 0.75], 300.0, "converged", "accurate", 1e-3, 400, ("D12",)),
                     ([0.5, 0.5], 300.0, "converged", "accurate", 1e-3, 400, ("D12",))]
