"""The package's constants are the fragmerge binary's: read from its C++
source, wherever in src/ it states them."""

import os
import re

from fragmerge_psi4 import constants

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def cpp_definitions(name):
    """The right-hand sides of `constexpr double NAME = ...;` in src/."""
    found = []
    for root, _, files in os.walk(os.path.join(SOURCE_DIR, "src")):
        for file in files:
            if file.endswith((".h", ".cpp")):
                with open(os.path.join(root, file), encoding="utf-8") as f:
                    found += re.findall(rf"constexpr double {name} = ([^;]+);", f.read())
    return found


def test_the_bohr_radius_is_the_binarys():
    (definition,) = cpp_definitions("kBohrPerAngstrom")
    assert re.fullmatch(r"1\.0 / ([0-9.]+)", definition), definition
    assert float(definition.split("/")[1]) == constants.ANGSTROM_PER_BOHR
    assert 1.0 / float(definition.split("/")[1]) == constants.BOHR_PER_ANGSTROM
