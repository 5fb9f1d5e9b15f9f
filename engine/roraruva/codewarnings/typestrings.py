"""Strings that name types where the names-only walk does not read them:
the field types of typing's functional forms, a `TypeAlias` value written
as a string, and `cast` / `TypeVar` called under another name.

    TypedDict("T", {"k": "Y"}), TypedDict("T", k="Y")    "Y"
    NamedTuple("N", [("a", "Y")]), NamedTuple("N", a="Y")
    X: TypeAlias = "Y"
    from typing import cast as c; c("Y", v)               (and TypeVar as TV: TV("T", "A", bound="B"))

The class name of a functional form, the keys of a TypedDict and the field
names of a NamedTuple are no types.  The names read are added to the scope
that holds the string, as loads of a string annotation (read once the scope
is complete), before the name finder runs.  Only the statements whose
lines mention one of these forms are walked.
"""

from __future__ import annotations

import ast
import re
from typing import Any

from ..workspace.encoder import type_names
from ..workspace.model import ANNOTATION, STRING_ANNOTATION, ModuleModel, Scope
from .textlines import holds_a_line, lines_mentioning

_ALIASES = re.compile(r"\b(?:cast|TypeVar)\s+as\s+(\w+)")
_FORMS = frozenset({"TypedDict", "NamedTuple", "TypeAlias"})
# Called under their own name, the walk of the encoder reads these already.
_CALLS = frozenset({"cast", "TypeVar"})
_TYPING = (b"typing", b"typing_extensions")
_FLAGS = ANNOTATION | STRING_ANNOTATION
_DEFINITIONS: tuple[type[ast.stmt], ...] = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)


def add_type_strings(tree: ast.Module, model: ModuleModel, text: str) -> None:
    """Adds to `model` the loads of the type strings described above."""
    if not mentions_a_form(text):
        return
    _Pass(model, _lines_to_read(text)).run(tree)


def mentions_a_form(text: str) -> bool:
    """Cheap test of the text before any walk: substring tests, the first
    one (every form comes from `typing` or `typing_extensions`) the only one
    most texts need."""
    return "typing" in text and (
        "TypedDict" in text or "NamedTuple" in text or "TypeAlias" in text
        or ("cast as " in text or "TypeVar as " in text) and _ALIASES.search(text) is not None)


def _lines_to_read(text: str) -> list[int] | None:
    """The lines that mention a form (None: every line)."""
    return lines_mentioning(text, ["TypedDict", "NamedTuple", "TypeAlias", *_ALIASES.findall(text)])


class _Pass:
    def __init__(self, model: ModuleModel, lines: list[int] | None):
        self.lines = lines
        self.module = model.scopes[""]
        # Per scope, its child scopes by where their node starts.
        self.children: dict[str, dict[tuple[int, ...], Scope]] = {}

    def run(self, tree: ast.Module) -> None:
        stack: list[tuple[Any, Scope]] = [(statement, self.module) for statement in reversed(tree.body)]
        lines = self.lines
        while stack:
            node, scope = stack.pop()
            if isinstance(node, ast.stmt) and not holds_a_line(node, lines):
                continue        # no line of it mentions a form: nothing to read
            kind = type(node)
            if kind in _DEFINITIONS or kind is ast.Lambda:
                child = self.child(scope, node)
                inner = node.body if kind is not ast.Lambda else [node.body]
                outside = [field for field in ast.iter_child_nodes(node) if field not in inner]
                stack.extend((item, child) for item in reversed(inner))
                stack.extend((item, scope) for item in reversed(outside))
                continue
            if kind is ast.Call:
                self.call(node, scope)
            elif kind is ast.AnnAssign:
                self.type_alias(node, scope)
            children = list(ast.iter_child_nodes(node))
            children.reverse()
            stack.extend((child, scope) for child in children)

    def child(self, scope: Scope, node: Any) -> Scope:
        by_start = self.children.get(scope.name)
        if by_start is None:
            by_start = self.children[scope.name] = {child.spans[0][:2]: child for child in scope.children}
        return by_start.get((node.lineno, node.col_offset), scope)

    # ---- the forms ----------------------------------------------------------------

    def call(self, node: ast.Call, scope: Scope) -> None:
        form = self.typing_name(node.func, scope)
        if form is None:
            return
        args = node.args
        if form == "TypedDict":
            if len(args) > 1 and type(args[1]) is ast.Dict:
                for value in args[1].values:
                    self.type_string(value, scope)
            self.keyword_types(node, scope)
        elif form == "NamedTuple":
            if len(args) > 1 and type(args[1]) in (ast.List, ast.Tuple):
                for field in args[1].elts:       # type: ignore[attr-defined]  # a List or Tuple (type() checked)
                    if type(field) is ast.Tuple and len(field.elts) == 2:
                        self.type_string(field.elts[1], scope)
            self.keyword_types(node, scope)
        elif form == "cast":
            if args:
                self.type_string(args[0], scope)
        elif form == "TypeVar":
            for arg in args[1:]:
                self.type_string(arg, scope)
            for keyword in node.keywords:
                if keyword.arg == "bound":
                    self.type_string(keyword.value, scope)

    def keyword_types(self, node: ast.Call, scope: Scope) -> None:
        for keyword in node.keywords:
            if keyword.arg is not None and keyword.arg != "total":
                self.type_string(keyword.value, scope)

    def type_alias(self, node: ast.AnnAssign, scope: Scope) -> None:
        if node.value is not None and self.typing_name(node.annotation, scope) == "TypeAlias":
            self.type_string(node.value, scope)

    def typing_name(self, node: Any, scope: Scope) -> str | None:
        """Which form of `typing` an expression names (`TypedDict`,
        `t.NamedTuple`, `c` after `from typing import cast as c`); None for
        anything else, and for `cast` and `TypeVar` under their own names."""
        kind = type(node)
        if kind is ast.Attribute:
            base = node.value
            if node.attr not in _FORMS or type(base) is not ast.Name:
                return None
            if base.id in ("typing", "typing_extensions") \
                    or any(b":i" + module in self.entries(scope, base.id) for module in _TYPING):
                return str(node.attr)
            return None
        if kind is not ast.Name:
            return None
        name: str = node.id
        for entry in self.entries(scope, name):
            if entry[:2] == b":F":
                module, _, imported = entry[2:].partition(b" ")
                if module in _TYPING:
                    form = imported.decode("utf-8", "replace")
                    if form in _FORMS or form in _CALLS and name != form:
                        return form
        return None

    def entries(self, scope: Scope, name: str) -> list[bytes]:
        """The entries of `name` in the scope and in the module."""
        found = scope.entries.get(name) or []
        if scope is not self.module:
            found = found + (self.module.entries.get(name) or [])
        return found

    @staticmethod
    def type_string(node: Any, scope: Scope) -> None:
        if type(node) is ast.Constant and type(node.value) is str:
            site = (node.lineno, node.col_offset, _FLAGS)
            for name in type_names(node):
                scope.add(name, b":g", site)
