"""Whether a module writes its own namespace where the names-only walk does
not see it: `globals()[k] = v` (anywhere, also through a name bound to
`globals()`), and at module level, where `vars()` is the module's namespace
(in a function it is the function's locals), `vars()[k] = v` and
`vars().update(...)`.  The encoder notes `globals().update(...)` itself
(`ModuleModel.dynamic_globals`).

Only the statements on the lines that mention `globals()` (or a name bound
to it) or `vars()` are read, and only when the text subscripts one, calls a
method of one or binds a name to `globals()`.
"""

from __future__ import annotations

import ast
import re
from typing import Any

from ..workspace.model import ModuleModel
from .textlines import holds_a_line, lines_mentioning, lines_of, occurrences

_WRITING_METHODS = frozenset({"update", "setdefault", "__setitem__"})
_BLOCKS: tuple[type[ast.stmt], ...] = (ast.If, ast.For, ast.AsyncFor, ast.While, ast.Try, ast.With, ast.AsyncWith)
_DEFINITIONS: tuple[type[ast.stmt], ...] = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)
# After `globals()`: a subscript or a method.  A line that binds a name to
# `globals()`.
_FOLLOWED = re.compile(r"[ \t]*[\[.]")
_BOUND = re.compile(r"[ \t]*(\w+)[ \t]*=[ \t]*globals\(\)[ \t]*(?:#.*)?\r?$")


def note_namespace_writes(tree: ast.Module, model: ModuleModel, text: str) -> None:
    """Sets `model.dynamic_globals` when a statement writes the module's
    namespace as described above."""
    if model.dynamic_globals:
        return
    for function, nested in (("globals", True), ("vars", False)):
        positions = occurrences(text, function + "()")
        if not positions:
            continue
        # `globals()[...` or `globals().update(...`, or `g = globals()`
        end = len(function) + 2
        used = any(_FOLLOWED.match(text, position + end) for position in positions)
        aliases: set[str] = set()
        if nested:
            for position in positions:
                start, end_of_line = text.rfind("\n", 0, position) + 1, text.find("\n", position)
                bound = _BOUND.match(text, start, end_of_line if end_of_line >= 0 else len(text))
                if bound:
                    aliases.add(bound.group(1))
        if not used and not aliases:
            continue
        lines = lines_of(text, positions) if not aliases else lines_mentioning(text, [function, *aliases])
        if any(_writes(statement, function, aliases) for statement in _statements(tree.body, nested, lines)):
            model.dynamic_globals = True
            return


def _statements(body: list[ast.stmt], nested: bool, lines: list[int] | None) -> list[ast.stmt]:
    """The statements of a body that span one of `lines`, blocks opened;
    those of functions and classes too when `nested`."""
    found: list[ast.stmt] = []
    stack = list(reversed(body))
    while stack:
        statement = stack.pop()
        if not holds_a_line(statement, lines):
            continue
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
    if isinstance(statement, (ast.Assign, ast.AugAssign, ast.AnnAssign)):
        targets = statement.targets if isinstance(statement, ast.Assign) else [statement.target]
        return any(type(target) is ast.Subscript and _is_namespace(target.value, function, aliases)
                   for target in targets)
    if isinstance(statement, ast.Expr):
        call: Any = statement.value
        return type(call) is ast.Call and type(call.func) is ast.Attribute \
            and call.func.attr in _WRITING_METHODS and _is_namespace(call.func.value, function, aliases)
    return False
