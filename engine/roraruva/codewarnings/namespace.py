"""Whether a module writes its own namespace where the names-only walk does
not see it: `globals()[k] = v` (anywhere, also through a name bound to
`globals()`), and at module level, where `vars()` is the module's namespace
(in a function it is the function's locals), `vars()[k] = v` and
`vars().update(...)`.  The encoder notes `globals().update(...)` itself
(`ModuleModel.dynamic_globals`).

Only statements are read, not every expression, and only when the text
mentions `globals()` or `vars()`.
"""

from __future__ import annotations

import ast
import re
from typing import Any

from ..workspace.model import ModuleModel

_WRITING_METHODS = frozenset({"update", "setdefault", "__setitem__"})
_BLOCKS = (ast.If, ast.For, ast.AsyncFor, ast.While, ast.Try, ast.With, ast.AsyncWith)
_DEFINITIONS = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)
# What the text must hold before its statements are read: the namespace
# subscripted or its method called, or `globals()` given a name.
_GLOBALS_USED = re.compile(r"globals\(\)\s*[\[.]")
_GLOBALS_BOUND = re.compile(r"=\s*globals\(\)\s*(?:$|[;#\n])", re.MULTILINE)
_VARS_USED = re.compile(r"vars\(\)\s*[\[.]")


def note_namespace_writes(tree: ast.Module, model: ModuleModel, text: str) -> None:
    """Sets `model.dynamic_globals` when a statement writes the module's
    namespace as described above."""
    if model.dynamic_globals:
        return
    if "globals()" in text and (_GLOBALS_USED.search(text) or _GLOBALS_BOUND.search(text)):
        statements = _statements(tree.body, True)
        aliases = {target.id for statement in statements if type(statement) is ast.Assign
                   and _is_call(statement.value, "globals")
                   for target in statement.targets if type(target) is ast.Name}
        if any(_writes(statement, "globals", aliases) for statement in statements):
            model.dynamic_globals = True
            return
    if "vars()" in text and _VARS_USED.search(text) and any(_writes(statement, "vars", set()) for statement in _statements(tree.body, False)):
        model.dynamic_globals = True


def _statements(body: list[ast.stmt], nested: bool) -> list[ast.stmt]:
    """The statements of a body, blocks opened; those of functions and
    classes too when `nested`."""
    found: list[ast.stmt] = []
    stack = list(reversed(body))
    while stack:
        statement = stack.pop()
        found.append(statement)
        if isinstance(statement, _BLOCKS) or nested and isinstance(statement, _DEFINITIONS):
            inner: list[Any] = [*getattr(statement, "body", ()), *getattr(statement, "orelse", ()),
                                *getattr(statement, "finalbody", ())]
            for handler in getattr(statement, "handlers", ()):
                inner.extend(handler.body)
            stack.extend(reversed(inner))
    return found


def _is_call(node: Any, function: str) -> bool:
    return type(node) is ast.Call and type(node.func) is ast.Name and node.func.id == function and not node.args


def _is_namespace(node: Any, function: str, aliases: set[str]) -> bool:
    return _is_call(node, function) or type(node) is ast.Name and node.id in aliases


def _writes(statement: ast.stmt, function: str, aliases: set[str]) -> bool:
    kind = type(statement)
    if kind is ast.Assign or kind is ast.AugAssign or kind is ast.AnnAssign:
        targets = statement.targets if kind is ast.Assign else [statement.target]  # type: ignore[attr-defined]
        return any(type(target) is ast.Subscript and _is_namespace(target.value, function, aliases)
                   for target in targets)
    if kind is ast.Expr:
        call: Any = statement.value   # type: ignore[attr-defined]
        return type(call) is ast.Call and type(call.func) is ast.Attribute \
            and call.func.attr in _WRITING_METHODS and _is_namespace(call.func.value, function, aliases)
    return False
