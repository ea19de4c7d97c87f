"""Convergence in the Sonine order N of the transport coefficients of a binary mixture.

The command `viscora` (viscora.cli) with all its options; this example runs it:

    python examples/diffusion_convergence.py --max-order 12
    python examples/diffusion_convergence.py --masses 1 1e6 --mass-unit amu --fractions 1e-6
"""
import sys
from typing import Optional, Sequence

from viscora import units
from viscora.cli import main as _main

AMU = units.amu  # kg
ANGSTROM = units.angstrom  # m


def main(argv: Optional[Sequence[str]] = None) -> int:
    return _main(argv)


if __name__ == "__main__":
    sys.exit(main())
