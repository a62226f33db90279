"""The API reference, read from the type stub that documents the module.

    .. stub-functions::
       :names: gen_gellmann gen_sylvester

renders each named function of the stub: its signature as the stub types it and its numpydoc
docstring, turned into reStructuredText by napoleon. The stub is the one source of this text; the
module carries the same docstrings for the functions outside __all__ (those of __all__ keep their
fixed one-line docstrings, which open the stub's text).
"""

import ast
import copy
from pathlib import Path

from docutils import nodes
from docutils.parsers.rst import directives
from docutils.statemachine import StringList
from sphinx.ext.napoleon import Config
from sphinx.ext.napoleon.docstring import NumpyDocstring
from sphinx.util.docutils import SphinxDirective

STUB = Path(__file__).resolve().parents[2] / "stubs" / "gorvu-stubs" / "__init__.pyi"


def stub_functions():
    tree = ast.parse(STUB.read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def type_aliases():
    """The stub's private aliases (_Tensor, ...), which mean nothing to a reader of the page."""
    tree = ast.parse(STUB.read_text())
    return {
        node.target.id: node.value
        for node in tree.body
        if isinstance(node, ast.AnnAssign) and ast.unparse(node.annotation) == "TypeAlias"
    }


class ExpandAliases(ast.NodeTransformer):
    def __init__(self, aliases):
        self.aliases = aliases

    def visit_Name(self, node):
        return self.aliases.get(node.id, node)


def signature(function, aliases):
    expanded = ExpandAliases(aliases).visit(copy.deepcopy(function))
    arguments = ast.unparse(expanded.args).replace("np.", "")
    returns = f" -> {ast.unparse(expanded.returns)}".replace("np.", "") if function.returns else ""
    return f"{function.name}({arguments}){returns}"


class StubFunctions(SphinxDirective):
    option_spec = {"names": directives.unchanged_required}

    def run(self):
        functions = stub_functions()
        aliases = type_aliases()
        config = Config(napoleon_use_rtype=False, napoleon_use_param=True)
        lines = []
        for name in self.options["names"].split():
            if name not in functions:
                raise self.error(f"the stub has no function {name!r}")
            function = functions[name]
            lines.append(f".. py:function:: {signature(function, aliases)}")
            lines.append("   :module: gorvu")
            lines.append("")
            docstring = str(NumpyDocstring(ast.get_docstring(function), config))
            lines.extend("   " + line if line else "" for line in docstring.splitlines())
            lines.append("")
        container = nodes.container()
        self.state.nested_parse(StringList(lines, source=str(STUB)), self.content_offset, container)
        self.env.note_dependency(str(STUB))
        return container.children


def setup(app):
    app.add_directive("stub-functions", StubFunctions)
    return {"version": "1", "parallel_read_safe": True}
