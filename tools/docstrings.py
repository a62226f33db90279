"""Writes the C++ header of the docstrings of gorvu's functions not in __all__, from the type stub
that documents them, so that the stub and the module carry one text.

    python tools/docstrings.py STUB.pyi OUTPUT.hpp
"""

import ast
import sys
from pathlib import Path


def published(tree):
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(
            isinstance(t, ast.Name) and t.id == "__all__" for t in node.targets
        ):
            return set(ast.literal_eval(node.value))
    raise SystemExit("the stub has no __all__")


def text_signature(function):
    """The signature line that the interpreter reads from a built-in function's docstring."""
    arguments = function.args.args
    defaults = [None] * (len(arguments) - len(function.args.defaults)) + function.args.defaults
    parts = ["$module"]
    for argument, default in zip(arguments, defaults, strict=True):
        parts.append(argument.arg if default is None else f"{argument.arg}={ast.unparse(default)}")
    return f"{function.name}({', '.join(parts)})\n--\n\n"


def constant_name(function):
    return "k" + "".join(word.capitalize() for word in function.name.split("_"))


def main():
    stub, output = sys.argv[1], Path(sys.argv[2])
    tree = ast.parse(Path(stub).read_text())
    names = published(tree)
    lines = [
        "#pragma once",
        "",
        f"// Written by tools/docstrings.py from {Path(stub).name}; edit the stub, not this file.",
        "namespace gorvu::py::docs {",
        "",
    ]
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and node.name not in names:
            text = text_signature(node) + ast.get_docstring(node)
            if ')gorvu"' in text:
                raise SystemExit(f"the docstring of {node.name} cannot be quoted")
            name = constant_name(node)
            lines.append(f'inline constexpr const char* {name} = R"gorvu({text})gorvu";')
            lines.append("")
    lines.append("}  // namespace gorvu::py::docs")
    output.parent.mkdir(parents=True, exist_ok=True)
    content = "\n".join(lines) + "\n"
    if not output.exists() or output.read_text() != content:
        output.write_text(content)


if __name__ == "__main__":
    main()
