"""This is documentation"""

from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

# What the native conversions take: any sequence of numbers, numpy arrays
# among them, and for the diameters a sequence of such rows or a 2-D array.
_Numbers = npt.NDArray[Union[np.floating[Any], np.integer[Any]]]
_Floats = Union[Sequence[float], _Numbers]
_FloatRows = Union[Sequence[_Floats], _Numbers]
# A parameter of the pairs: one per species, or the matrix of the pairs (or,
# where a model takes it, one number for every pair).
_PairValues = Union[_Floats, _FloatRows]
_PairParameter = Union[float, _PairValues]

__version__: str

def cpp_tests() -> int: ...

# Private controls of the package viscora.
def _max_threads() -> int: ...
def _set_threads(count: int) -> int: ...
def _forked_child() -> bool: ...
def _potential_tables_kept() -> int: ...
def ipow(base: int, exponent: int, /) -> Product: ...

class Product:
    @overload
    def __init__(self, factor: int, /) -> None: ...
    @overload
    def __init__(self, factor: float, /) -> None: ...
    @overload
    def __init__(self, factorial: Fac, /) -> None: ...
    def eval(self) -> float: ...
    def __getstate__(self) -> Tuple[List[int], List[float]]: ...
    def __setstate__(self, state: Tuple[Sequence[int], Sequence[float]], /) -> None: ...

class Fac:
    def __init__(self, n: int, /) -> None: ...
    def eval(self) -> int: ...
    def __getstate__(self) -> Tuple[int]: ...
    def __setstate__(self, state: Tuple[int], /) -> None: ...

class cpp_Viscora:
    def __init__(
        self,
        masses: _Floats,
        diameters: _FloatRows,
        mole_fractions: _Floats,
        T: float,
        p: float,
        N: int,
        /,
    ) -> None: ...
    def __getstate__(self) -> Tuple[List[float], List[List[float]], List[float], float, float, int]: ...
    def __setstate__(self, state: Tuple[_Floats, _FloatRows, _Floats, float, float, int], /) -> None: ...
    @property
    def A_matrix(self) -> List[List[float]]: ...
    @property
    def delta_vector(self) -> List[float]: ...
    def A(self, p: int, q: int, r: int, l: int, /) -> float: ...
    def A_prime(self, p: int, q: int, r: int, l: int, /) -> float: ...
    def A_trippleprime(self, p: int, q: int, r: int, l: int, /) -> float: ...
    def H_ij(self, p: int, q: int, ij: int, /) -> float: ...
    def H_i(self, p: int, q: int, ij: int, /) -> float: ...
    def H_simple(self, p: int, q: int, i: int, /) -> float: ...

class RigidSpheres:
    def __init__(self, diameters: _PairValues) -> None: ...
    @property
    def diameters(self) -> Union[List[float], List[List[float]]]: ...
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(self) -> Tuple[Union[List[float], List[List[float]]]]: ...
    def __setstate__(self, state: Tuple[_PairValues], /) -> None: ...

class VHS:
    def __init__(self, diameters: _PairValues, omega: _PairParameter, T_ref: float) -> None: ...
    @property
    def diameters(self) -> Union[List[float], List[List[float]]]: ...
    @property
    def omega(self) -> Union[float, List[float], List[List[float]]]: ...
    @property
    def T_ref(self) -> float: ...
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(
        self,
    ) -> Tuple[Union[List[float], List[List[float]]], Union[float, List[float], List[List[float]]], float]: ...
    def __setstate__(self, state: Tuple[_PairValues, _PairParameter, float], /) -> None: ...

class VSS:
    def __init__(self, diameters: _PairValues, omega: _PairParameter, alpha: _PairParameter, T_ref: float) -> None: ...
    @property
    def diameters(self) -> Union[List[float], List[List[float]]]: ...
    @property
    def omega(self) -> Union[float, List[float], List[List[float]]]: ...
    @property
    def alpha(self) -> Union[float, List[float], List[List[float]]]: ...
    @property
    def T_ref(self) -> float: ...
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(
        self,
    ) -> Tuple[
        Union[List[float], List[List[float]]],
        Union[float, List[float], List[List[float]]],
        Union[float, List[float], List[List[float]]],
        float,
    ]: ...
    def __setstate__(self, state: Tuple[_PairValues, _PairParameter, _PairParameter, float], /) -> None: ...

class InversePower:
    def __init__(self, nu: float, force_constants: _PairValues) -> None: ...
    @property
    def nu(self) -> float: ...
    @property
    def force_constants(self) -> Union[List[float], List[List[float]]]: ...
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(self) -> Tuple[float, Union[List[float], List[List[float]]]]: ...
    def __setstate__(self, state: Tuple[float, _PairValues], /) -> None: ...

class LennardJones:
    def __init__(self, epsilon: _PairValues, sigma: _PairValues) -> None: ...
    @property
    def epsilon(self) -> Union[List[float], List[List[float]]]: ...
    @property
    def sigma(self) -> Union[List[float], List[List[float]]]: ...
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(self) -> Tuple[Union[List[float], List[List[float]]], Union[List[float], List[List[float]]]]: ...
    def __setstate__(self, state: Tuple[_PairValues, _PairValues], /) -> None: ...

# One table of a pair potential, or a K x K arrangement of tables.
_Tables = Union[Sequence[float], npt.NDArray[Any], Sequence[Sequence[Sequence[float]]]]

class TabulatedPotential:
    def __init__(self, r: _Tables, V: _Tables) -> None: ...
    @property
    def r(self) -> Any: ...
    @property
    def V(self) -> Any: ...
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(self) -> Tuple[Any, Any]: ...
    def __setstate__(self, state: Tuple[_Tables, _Tables], /) -> None: ...

# The solvers' second argument: the diameters, or a model.
_Interaction = Union[_FloatRows, RigidSpheres, VHS, VSS, InversePower, LennardJones, TabulatedPotential]

class ConvergenceWarning(UserWarning): ...
class PrecisionWarning(UserWarning): ...

class TransportCoefficients(NamedTuple):
    """The transport coefficients of a binary mixture at one Sonine order (SI units).

    Typed for one state; a sweep (arrays of states) gives numpy arrays of the broadcast shape.
    """

    order: int
    D12: float  # m^2/s
    D_T: float  # m^2/s
    k_T: float
    alpha_T: float
    thermal_conductivity: float  # W/(m K)
    viscosity: Optional[float]  # Pa s; None in the design precision
    errors: Optional[Dict[str, float]]  # order="converged": relative error of each field

# Private, for the Python package: the coefficients' table, one (name, unit, system) per field of
# TransportCoefficients in its order ("1" for a dimensionless unit; system "diffusion" or "viscosity").
_field_table: Tuple[Tuple[str, str, str], ...]

# Private, for the Python package: one state (no broadcasting), the fields named, no warnings.
# A fixed order assembles only the systems of the fields named; "converged" converges every field.
# Returns {"order": int, "values": {field: float}, "errors": {field: float} or None,
# "met": bool or None, "reached": float or None, "design_bound": float or None}.
def _solve(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: _Floats,
    temperature: float,
    pressure: float,
    order: Union[int, str],
    precision: str,
    rtol: Optional[float],
    max_order: Optional[int],
    fields: Sequence[str],
    threads: Optional[int],
) -> Dict[str, Any]: ...

# Private, for the Python package: the states of the rows of mole_fractions (n, 2), temperature (n,)
# and pressure (n,), sharing their tables; a list of _solve's results, one per state.
def _sweep(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: npt.ArrayLike,
    temperature: npt.ArrayLike,
    pressure: npt.ArrayLike,
    order: Union[int, str],
    precision: str,
    rtol: Optional[float],
    max_order: Optional[int],
    fields: Sequence[str],
    threads: Optional[int],
) -> List[Dict[str, Any]]: ...

def diffusion_system(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: _Floats,
    temperature: float,
    pressure: float,
    order: int,
    *,
    precision: str = "accurate",
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
def diffusion_coefficient(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: _Floats,
    temperature: float,
    pressure: float,
    order: int,
    *,
    precision: str = "accurate",
) -> float: ...
def thermal_diffusion_ratio(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: _Floats,
    temperature: float,
    pressure: float,
    order: int,
    *,
    precision: str = "accurate",
) -> float: ...
def thermal_conductivity(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: _Floats,
    temperature: float,
    pressure: float,
    order: int,
    *,
    precision: str = "accurate",
) -> float: ...
def viscosity(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: _Floats,
    temperature: float,
    pressure: float,
    order: int,
    *,
    precision: str = "accurate",
) -> float: ...
def transport_coefficients(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: npt.ArrayLike,
    temperature: npt.ArrayLike,
    pressure: npt.ArrayLike,
    order: Union[int, str],
    *,
    precision: str = "accurate",
    rtol: float = 1e-10,
    max_order: Optional[int] = None,
) -> TransportCoefficients: ...

# Mixtures of K >= 2 species (accurate precision). Typed for one state; a sweep gives numpy
# arrays with the states' broadcast shape in front of each field's own.
_Array = npt.NDArray[np.float64]

class MulticomponentTransport(NamedTuple):
    order: int
    maxwell_stefan: _Array  # (K, K) m^2/s, NaN diagonal
    diffusion_matrix: _Array  # (K, K) m^2/s, Fick, mass-average frame
    multicomponent_diffusion: _Array  # (K, K) m^2/s, Curtiss-Hirschfelder
    thermal_diffusion_ratios: Optional[_Array]  # (K,); None at order 0
    thermal_diffusion: Optional[_Array]  # (K,) kg/(m s); None at order 0
    thermal_conductivity: Optional[float]  # W/(m K), zero diffusion fluxes
    thermal_conductivity_zero_forces: Optional[float]  # W/(m K), zero diffusion forces
    viscosity: Optional[float]  # Pa s; None at order 0
    errors: Optional[Dict[str, Union[float, _Array]]]  # order="converged"

def multicomponent_transport(
    masses: _Floats,
    diameters: _Interaction,
    mole_fractions: npt.ArrayLike,
    temperature: npt.ArrayLike,
    pressure: npt.ArrayLike,
    order: Union[int, str],
    *,
    rtol: float = 1e-10,
    max_order: Optional[int] = None,
    threads: Optional[int] = None,
) -> MulticomponentTransport: ...
