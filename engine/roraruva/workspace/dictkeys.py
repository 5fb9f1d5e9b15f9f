"""The string keys a dict bound to a name is known to have (pure, over a
module's tree): the keys of a dict display assigned to it (`d = {"a": 1}`),
the keywords of `dict(a=1)`, the constant keys of `d["k"] = v`, and the
annotation it is declared with (`d: Movie`, a parameter `m: Movie`), whose
class the caller resolves (a `TypedDict`'s fields are its keys).

Only the scope that binds the name is read, and only its own statements
(not those of functions or classes defined in it), in order.
"""

from __future__ import annotations

import ast
from dataclasses import dataclass, field

from .callargs import find_definition, nested_body

__all__ = ["KnownKeys", "known_keys"]


@dataclass
class KnownKeys:
    """What a scope says of the keys of the dict bound to a name."""

    keys: list[str] = field(default_factory=list)  # in the order written, each once
    annotation: str | None = None  # the declared type's text, when there is one

    def add(self, key: object) -> None:
        if isinstance(key, str) and key not in self.keys:
            self.keys.append(key)


def _statements(body: list[ast.stmt]) -> list[ast.AST]:
    """Every node of a body, not descending into nested functions, classes
    or lambdas (their assignments bind other scopes' names)."""
    out: list[ast.AST] = []
    pending: list[ast.AST] = list(reversed(body))
    while pending:
        node = pending.pop()
        out.append(node)
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.Lambda)):
            continue
        pending.extend(reversed(list(ast.iter_child_nodes(node))))
    return out


def _value_keys(value: ast.expr | None, known: KnownKeys) -> None:
    if isinstance(value, ast.Dict):
        for key in value.keys:
            if isinstance(key, ast.Constant):
                known.add(key.value)
    elif isinstance(value, ast.Call) and isinstance(value.func, ast.Name) and value.func.id == "dict":
        for keyword in value.keywords:
            if keyword.arg is not None:
                known.add(keyword.arg)
        if value.args:
            _value_keys(value.args[0], known)


def _is_name(node: ast.AST, name: str) -> bool:
    return isinstance(node, ast.Name) and node.id == name


def known_keys(tree: ast.Module, scope: str, name: str) -> KnownKeys:
    """The keys of the dict bound to `name` in scope `scope` of `tree` (""
    the module, "f", "C.m"), with its declared type when it has one."""
    known = KnownKeys()
    body = nested_body(tree, scope)
    if body is None:
        return known
    parent, _, last = scope.rpartition(".")
    definition = find_definition(tree, parent, last) if scope else None
    if isinstance(definition, (ast.FunctionDef, ast.AsyncFunctionDef)):
        arguments = definition.args
        for arg in (*arguments.posonlyargs, *arguments.args, *arguments.kwonlyargs):
            if arg.arg == name and arg.annotation is not None:
                known.annotation = ast.unparse(arg.annotation)
    for node in _statements(body):
        if isinstance(node, ast.Assign):
            if any(_is_name(target, name) for target in node.targets):
                _value_keys(node.value, known)
            for target in node.targets:
                if isinstance(target, ast.Subscript) and _is_name(target.value, name) \
                        and isinstance(target.slice, ast.Constant):
                    known.add(target.slice.value)
        elif isinstance(node, ast.AnnAssign) and _is_name(node.target, name):
            known.annotation = ast.unparse(node.annotation)
            _value_keys(node.value, known)
    return known
