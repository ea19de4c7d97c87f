"""Warnings shown at the user's line, not at a line of this package."""

import os
import sys
import warnings
from typing import Type

import Viscora

ConvergenceWarning: Type[UserWarning] = Viscora.ConvergenceWarning
PrecisionWarning: Type[UserWarning] = Viscora.PrecisionWarning


class UnitWarning(UserWarning):
    """An input is off by orders of magnitude from any molecule's: probably in another unit than SI."""


_HERE = os.path.dirname(os.path.abspath(__file__)) + os.sep


def _in_package(filename: str) -> bool:
    return filename.startswith(_HERE) or os.path.abspath(filename).startswith(_HERE)


def warn(message: str, category: Type[Warning]) -> None:
    """Warns at the first frame outside this package: the user's call, at module level or in a function."""
    frame = sys._getframe(0)
    level = 1
    while frame.f_back is not None and _in_package(frame.f_code.co_filename):
        frame = frame.f_back
        level += 1
    warnings.warn(message, category, stacklevel=level)
