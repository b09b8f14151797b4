"""The package's modules import each other one way: no cycle, counting the
imports inside functions too (main.py's, after the numpy guard)."""

import ast
import os

PACKAGE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "python", "fragmerge_psi4")


def package_imports():
    """{module: the package's modules it imports}."""
    graph = {}
    for name in sorted(os.listdir(PACKAGE)):
        if not name.endswith(".py"):
            continue
        module = name[:-3]
        with open(os.path.join(PACKAGE, name), encoding="utf-8") as f:
            tree = ast.parse(f.read())
        targets = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level == 1:
                if node.module:
                    targets.add(node.module.split(".")[0])
                else:
                    targets.update(alias.name for alias in node.names)
        graph[module] = targets
    return graph


def test_no_import_cycle():
    graph = package_imports()
    assert "cli" in graph and "command" in graph
    done, path = set(), []

    def visit(module):
        assert module not in path, f"import cycle: {' -> '.join(path + [module])}"
        if module in done:
            return
        path.append(module)
        for target in sorted(graph.get(module, ())):
            visit(target)
        path.pop()
        done.add(module)

    for module in graph:
        visit(module)


def test_the_shared_pieces_import_nothing_of_the_package():
    """cli.py and constants.py need nothing but the standard library."""
    graph = package_imports()
    assert graph["cli"] == set() and graph["constants"] == set()
