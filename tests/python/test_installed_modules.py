"""cmake --install copies the package's modules from a list in
python/CMakeLists.txt: a module left out of it installs a command that
fails on its first import of that module."""

import os
import re

from conftest import SOURCE_DIR


def test_every_module_of_the_package_is_installed():
    with open(os.path.join(SOURCE_DIR, "python", "CMakeLists.txt")) as f:
        text = f.read()
    listed = re.search(r"set\(package_files\s+(.*?)\)", text, re.S).group(1)
    installed = set(listed.split())
    package = os.path.join(SOURCE_DIR, "python", "fragmerge_psi4")
    modules = {f"fragmerge_psi4/{name}" for name in os.listdir(package)
               if name.endswith(".py")}
    assert modules - installed == set()
    assert installed - modules == set()
