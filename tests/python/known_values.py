"""The known values of tests/data/known_values.txt, which the C++ suite reads too."""

from pathlib import Path
from typing import List, Tuple

FILE = Path(__file__).resolve().parent.parent / "data" / "known_values.txt"


def load(kind: str, arity: int, count: int) -> List[Tuple[tuple, List[str], str]]:
    """Rows of one kind as (integer arguments, values as written, label)."""
    rows = []
    for line in FILE.read_text().splitlines():
        fields = line.split()
        if not fields or fields[0].startswith("#") or fields[0] != kind:
            continue
        args = tuple(int(a) for a in fields[1:1 + arity])
        values = fields[1 + arity:1 + arity + count]
        label = fields[1 + arity + count]
        rows.append((args, values, label))
    assert rows, f"no known values of {kind} in {FILE}"
    return rows
