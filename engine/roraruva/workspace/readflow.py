"""Reads of a name at a point of its scope, for the resolver.

A read point says, for the names of one scope, which of their bindings
reach the read (`flow.py`): the completion target at the cursor (from
the tree of the cursor's scope), or the value of an entry evaluated where
its binding stands (from the scope's sites).  The resolver asks
`read_name` for each plain name of an expression it evaluates in that
scope, at the depth the point was set; deeper evaluations (the names
other names stand for) keep their own scopes' answers.
"""

from __future__ import annotations

import ast
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from typing import Any

from . import flow, generics
from .model import CLASS, CONDITIONAL, FUNCTION, MODULE, VIA_DECLARATION, Scope

# name -> the reaches of its bindings at the point; None: the point's
# scope does not bind the name (or declares it global or nonlocal).
Chooser = Callable[[str], "frozenset[flow.Reach] | None"]
_K_CLASS = ord("c")


class ReadPoint:
    """Where a read happens: the scope, the resolver's depth, the chooser."""

    __slots__ = ("scope", "depth", "choose")

    def __init__(self, scope: Scope, depth: int, choose: Chooser):
        self.scope, self.depth, self.choose = scope, depth, choose


@contextmanager
def reading_at(resolver: Any, point: ReadPoint | None) -> Iterator[None]:
    """`point` in force while the block evaluates (the one before restored)."""
    saved = resolver.read_point
    resolver.read_point = point
    try:
        yield
    finally:
        resolver.read_point = saved


def site_point(resolver: Any, scope: Scope, line: int) -> ReadPoint | None:
    """The read point of a value written on `line` of `scope` (a function's
    or the module's): the bindings on earlier lines, from the sites."""
    if scope.kind not in (FUNCTION, MODULE) or line <= 0:
        return None

    def choose(name: str) -> frozenset[flow.Reach] | None:
        if name in scope.declared:
            return None
        entries = scope.entries_of(name) or []
        if not _binds(entries):
            return None
        sites = scope.sites.get(name, ())
        if len(sites) != len(entries):
            return None
        return flow.kept_sites(entries, sites, before=line)

    return ReadPoint(scope, len(resolver.frames), choose)


def _binds(entries: list[bytes] | None) -> bool:
    """Whether a name's entries bind it (a bare declaration `x: T` does not)."""
    return bool(entries) and any(e[:2] in (b":s", b":A") for e in entries or ())


def cursor_point(lines: list[str], scope: Scope, line: int, column: int) -> ReadPoint | None:
    """The read point of the completion target at (line, column) (a byte
    column), from the tree of the cursor's scope: the module, or the
    function or class whose definition starts where the scope's does.
    The tree is parsed when a name first needs it; at module level a name
    bound only by plain statements (nothing conditional, no `isinstance`
    test of it) is read from its sites, so a large module is not parsed
    again for every request."""
    if scope.kind not in (FUNCTION, MODULE, CLASS):
        return None
    tree: list[tuple[set[str], flow.State | None] | None] = []

    def parsed() -> tuple[set[str], flow.State | None] | None:
        if not tree:
            node = _scope_tree(lines, scope, line, column)
            tree.append((flow.bound_names(node), flow.reaching(node, line, column)) if node is not None else None)
        return tree[0]

    def choose(name: str) -> frozenset[flow.Reach] | None:
        if scope.kind == MODULE and name not in scope.declared:
            entries = scope.entries_of(name) or []
            if not _binds(entries):
                return None
            sites = scope.sites.get(name, ())
            if len(sites) == len(entries) and not any(site[2] & (CONDITIONAL | VIA_DECLARATION) for site in sites) \
                    and not _tested(lines, name):
                return flow.kept_sites(entries, sites, before=line)
        found = parsed()
        if found is None:
            return None
        bound, state = found
        if name not in bound:
            return None
        return state.get(name, frozenset()) if state is not None else frozenset()

    return ReadPoint(scope, 0, choose)


def _tested(lines: list[str], name: str) -> bool:
    """Whether some line tests the class of `name` (`isinstance(name, ...)`)."""
    needle = f"isinstance({name},"
    return any(needle in text.replace(" ", "") for text in lines if "isinstance" in text)


def _scope_tree(lines: list[str], scope: Scope, line: int, column: int) -> ast.AST | None:
    """The tree of the cursor's scope, the cursor's line a statement there."""
    lines = list(lines)
    if 0 < line <= len(lines):
        # The read's statement stands for the cursor's line: `pass` where
        # the statement begins (the target is blanked or being typed).
        text = lines[line - 1]
        indent = len(text) - len(text.lstrip())
        before = text.encode("utf-8", "surrogatepass")[:column].decode("utf-8", "replace")
        lines[line - 1] = (text[:indent] if before.strip() else " " * column) + "pass"
    try:
        if scope.kind == MODULE:
            return _parse_prefix(lines, line)
        return _definition(lines, scope, line)
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return None


def _definition(lines: list[str], scope: Scope, line: int) -> ast.AST | None:
    """The definition of `scope` that holds `line`, parsed alone (its lines
    kept where they are)."""
    spans = [span for span in scope.spans if span[0] <= line]
    if not spans:
        return None
    start, col, end, _ = max(spans)
    piece = [""] * (start - 1) + lines[start - 1:max(end, line)]
    if col:
        piece[start - 2] = "if 1:"
    tree = _parse_prefix(piece, line)
    if tree is None:
        return None
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)) \
                and node.lineno == start and node.col_offset == col:
            return node
    return None


def _parse_prefix(lines: list[str], line: int) -> ast.Module | None:
    """The lines parsed; else those up to the read's `line`, and while they
    do not parse (a statement cut there), the last ones as `pass` at their
    indentation."""
    try:
        return ast.parse("\n".join(lines))
    except SyntaxError:
        pass
    lines = lines[:line]
    for cut in range(len(lines), max(len(lines) - 3, 0), -1):
        try:
            return ast.parse("\n".join(lines))
        except SyntaxError:
            last = lines[cut - 1]
            stripped = last.lstrip()
            lines[cut - 1] = last[:len(last) - len(stripped)] + "pass" if stripped else ""
    return None


def read_name(resolver: Any, name: str, module: Any, layer: Any, scope: Scope) -> set[Any] | None:
    """What a plain name read at the resolver's read point stands for; None
    when no point is in force there or it says nothing of the name."""
    point = resolver.read_point
    if point is None or point.scope is not scope or point.depth != len(resolver.frames):
        return None
    reach = point.choose(name)
    if reach is None:
        return None
    if not reach:
        return _enclosing(resolver, name, module, layer, scope)
    return _reached(resolver, name, module, layer, scope, reach)


def _reached(resolver: Any, name: str, module: Any, layer: Any, scope: Scope,
             reach: frozenset[flow.Reach]) -> set[Any]:
    """The records of the bindings and narrowings that reach a read."""
    bindings = frozenset(r[:2] for r in reach if len(r) == 2)
    records: set[Any] = set()
    if bindings:
        found, _ = resolver.resolve_name(module, scope.name, name, sites=bindings)
        records.update(found)
    for narrowing in (r for r in reach if len(r) > 2):
        classes = [record for text in narrowing[2]
                   for record in resolver.evaluate(text.encode(), module, layer, scope) if record.kind == _K_CLASS]
        names = {record.GetDefinedScopeName() for record in classes}
        # An instance of a subclass stays what it is; anything else becomes the class's.
        before = _reached(resolver, name, module, layer, scope, narrowing[3]) if narrowing[3] else set()
        kept = {record for record in before if _derives(resolver, record, names)}
        records.update(kept or {resolver.instance_of(record) for record in classes})
    return records


def _derives(resolver: Any, record: Any, class_names: set[str]) -> bool:
    found = generics.class_of(resolver, record)
    if found is None or found[0] is None:
        return False
    return any(scope_name in class_names for _, scope_name in resolver.order.mro(found[0], found[1]))


def _enclosing(resolver: Any, name: str, module: Any, layer: Any, scope: Scope) -> set[Any]:
    """A name not bound yet in its scope: the scopes around it, as a load
    there would find it (the builtins for a module's own name)."""
    outer = scope.parent
    while outer is not None and outer.kind == CLASS:
        outer = outer.parent
    registry = resolver.store
    if outer is None:
        builtins = registry.builtins()
        tables = resolver.view.tables(builtins, "")
        if builtins is module or tables is None or name not in tables[0]:
            resolver.note(f"{name} is not bound yet")
            return set()
        found, _ = resolver.resolve_name(builtins, "", name)
        return set(found)
    where = resolver.expressions.lookup(name, module, layer, outer)
    if where is None:
        resolver.note(f"{name} is not defined")
        return set()
    found, _ = resolver.resolve_name(where[0], where[1], name)
    return set(found)
