"""python -m viscora: the command viscora."""
import sys

from .cli import main

sys.exit(main())
