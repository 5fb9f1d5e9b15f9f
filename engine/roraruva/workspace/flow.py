"""Which bindings of a name reach a read (pure).

Two answers, for two situations:

* `reaching(tree, line, column)`: from the `ast` of one scope's body (a
  module, a class body or a function with its parameters), the bindings
  that reach a read at (line, column), per name bound in that scope.  A
  straight path keeps the nearest preceding binding; `if`/`else`, `try`
  handlers and `match` cases give the union of their branches; a loop's
  body sees what its earlier iterations bound; `return`, `raise`,
  `break` and `continue` end a path.  `isinstance(x, C)` (also with a
  tuple of classes) narrows `x` inside the branch it guards, and
  `not isinstance(...)` in the branch the test leaves (with an early exit,
  the rest of the block).  A binding is named by its site, `(line,
  column)` as the encoder records it; a narrowing is `(line, column,
  (class text, ...), reaches before the test)`, the site of the
  `isinstance` call.
* `kept_sites(entries, sites, ...)`: from a scope's entries and their
  sites alone (no tree), the bindings still standing at the scope's end
  (`before=None`: the last unconditional binding and whatever conditional
  ones follow it) or before a line.
"""

from __future__ import annotations

import ast
from collections.abc import Iterator, Sequence
from typing import Any

from .model import CONDITIONAL, VIA_DECLARATION

Reach = tuple[Any, ...]  # (line, column) of a binding, or (line, column, class texts) of a narrowing
State = dict[str, frozenset[Reach]]

_SCOPES: tuple[type[ast.AST], ...] = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef, ast.Lambda)
# The limit of a block that does not hold the read: nothing in it records.
_NOWHERE = (-1, -1)


def _within(limit: tuple[int, int] | None, value: tuple[int, int] | None) -> tuple[int, int] | None:
    """`value` as the limit of an inner block, unless the outer one is not live."""
    return _NOWHERE if limit == _NOWHERE else value


def reaching(node: ast.AST, line: int, column: int) -> State | None:
    """The bindings reaching a read at (line, column) inside `node` (an
    `ast.Module`, a class or a function definition), per name the scope
    binds; a name bound in the scope but absent from the answer is not
    bound yet there.  None when the read is on no path (after a `return`)."""
    flow = _Flow((line, column))
    state: State = {}
    if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
        args = node.args
        for arg in [*args.posonlyargs, *args.args, *args.kwonlyargs, args.vararg, args.kwarg]:
            if arg is not None:
                state[arg.arg] = frozenset({(arg.lineno, arg.col_offset)})
    body = getattr(node, "body", [])
    if body and (line, column) < _start(body[0]):
        return state
    out = flow.block(body, state, None)
    if not flow.found and out is not None and body and (line, column) > _start(body[-1]):
        flow.found, flow.result = True, out
    return flow.result if flow.found else out


def bound_names(node: ast.AST) -> set[str]:
    """Every name the body of `node` binds in its own scope (declared
    `global`/`nonlocal` names excluded)."""
    names: set[str] = set()
    declared: set[str] = set()
    if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
        args = node.args
        names.update(a.arg for a in [*args.posonlyargs, *args.args, *args.kwonlyargs, args.vararg, args.kwarg]
                     if a is not None)
    for child in _own_nodes(getattr(node, "body", [])):
        if isinstance(child, (ast.Global, ast.Nonlocal)):
            declared.update(child.names)
        names.update(name for name, _ in _node_bindings(child))
    return names - declared


def _start(node: ast.AST) -> tuple[int, int]:
    return (node.lineno, node.col_offset)


def _end(node: ast.AST) -> tuple[int, int]:
    return (node.end_lineno or node.lineno, node.end_col_offset or 0)


def _join(*states: State | None) -> State | None:
    live = [s for s in states if s is not None]
    if not live:
        return None
    if len(live) == 1:
        return dict(live[0])
    result: State = {}
    for state in live:
        for name, reach in state.items():
            result[name] = result.get(name, frozenset()) | reach
    return result


def _own_nodes(stmts: Sequence[ast.AST]) -> Iterator[ast.AST]:
    """The nodes of `stmts` that belong to their scope (not those inside a
    nested function, class or lambda; a comprehension's walrus does)."""
    stack = list(reversed(stmts))
    while stack:
        node = stack.pop()
        yield node
        if isinstance(node, _SCOPES):
            continue
        stack.extend(reversed(list(ast.iter_child_nodes(node))))


def _target_names(target: ast.AST) -> Iterator[tuple[str, Reach]]:
    if type(target) is ast.Name:
        yield target.id, (target.lineno, target.col_offset)
    elif type(target) in (ast.Tuple, ast.List):
        for element in target.elts:  # type: ignore[attr-defined]  # a Tuple or List, checked by type()
            yield from _target_names(element)
    elif type(target) is ast.Starred:
        yield from _target_names(target.value)


def _node_bindings(node: ast.AST) -> Iterator[tuple[str, Reach]]:
    """The names one node binds by itself, with their sites."""
    if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
        yield node.name, (node.lineno, node.col_offset)
    elif isinstance(node, ast.Assign):
        for target in node.targets:
            yield from _target_names(target)
    elif isinstance(node, (ast.AugAssign, ast.AnnAssign)):
        if type(node.target) is ast.Name and (type(node) is ast.AugAssign or node.value is not None):
            yield from _target_names(node.target)
    elif isinstance(node, (ast.For, ast.AsyncFor)):
        yield from _target_names(node.target)
    elif isinstance(node, ast.withitem):
        if node.optional_vars is not None:
            yield from _target_names(node.optional_vars)
    elif isinstance(node, (ast.Import, ast.ImportFrom)):
        for alias in node.names:
            if alias.name != "*":
                name = alias.asname or (alias.name.partition(".")[0] if type(node) is ast.Import else alias.name)
                yield name, (alias.lineno, alias.col_offset)
    elif isinstance(node, ast.ExceptHandler):
        if node.name is not None:
            yield node.name, (node.lineno, node.col_offset)
    elif isinstance(node, ast.NamedExpr):
        yield from _target_names(node.target)
    elif isinstance(node, (ast.MatchAs, ast.MatchStar)):
        if node.name is not None:
            yield node.name, (node.lineno, node.col_offset)
    elif isinstance(node, ast.MatchMapping):
        if node.rest is not None:
            yield node.rest, (node.lineno, node.col_offset)


def _bind_expr(expr: ast.AST | None, state: State) -> None:
    """The walrus targets of an expression (comprehensions included)."""
    if expr is None:
        return
    for node in _own_nodes([expr]):
        if type(node) is ast.NamedExpr:
            for name, site in _target_names(node.target):
                state[name] = frozenset({site})


def _narrowings(test: ast.AST, positive: bool) -> dict[str, Reach]:
    """What `test` being true (`positive`) or false says of names' classes."""
    if type(test) is ast.UnaryOp and type(test.op) is ast.Not:
        return _narrowings(test.operand, not positive)
    if type(test) is ast.BoolOp and (type(test.op) is ast.And) == positive:
        found: dict[str, Reach] = {}
        for value in test.values:
            found.update(_narrowings(value, positive))
        return found
    if positive and type(test) is ast.Call and type(test.func) is ast.Name and test.func.id == "isinstance" \
            and len(test.args) == 2 and type(test.args[0]) is ast.Name and not test.keywords:
        classes = test.args[1]
        elements = classes.elts if type(classes) is ast.Tuple else [classes]
        texts = tuple(ast.unparse(element) for element in elements)
        return {test.args[0].id: (test.lineno, test.col_offset, texts)}
    return {}


def _narrowed(state: State | None, test: ast.AST, positive: bool) -> State | None:
    if state is None:
        return None
    found = _narrowings(test, positive)
    if not found:
        return state
    state = dict(state)
    for name, reach in found.items():
        # What reached before the test goes with it: a subclass's instance stays.
        state[name] = frozenset({reach + (state.get(name, frozenset()),)})
    return state


class _Flow:
    """The walk of one scope's statements, recording the state at the read."""

    def __init__(self, point: tuple[int, int]):
        self.point = point
        self.found = False
        self.result: State | None = None
        # Per enclosing loop: the states at its `break`s and `continue`s.
        self.loops: list[tuple[list[State | None], list[State | None]]] = []

    def record(self, state: State | None) -> None:
        # A loop's body is walked twice; the later walk sees more and wins.
        self.found, self.result = True, dict(state) if state is not None else None

    def block(self, stmts: Sequence[ast.stmt], state: State | None,
              limit: tuple[int, int] | None) -> State | None:
        """The state after `stmts`; `limit` is where what follows the block
        begins (None: nothing follows inside the parent)."""
        point = self.point
        live = limit != _NOWHERE
        state = dict(state) if state is not None else None     # each block binds in its own copy
        for index, stmt in enumerate(stmts):
            following = _start(stmts[index + 1]) if index + 1 < len(stmts) else limit
            if live and index and _end(stmts[index - 1]) < point < _start(stmt):
                self.record(state)
            inside = live and _start(stmt) <= point and (point <= _end(stmt) or (
                point[1] > stmt.col_offset and (following is None or point < following)
                and self.compound(stmt)))
            if inside and not self.compound(stmt):
                self.record(state)
            state = self.stmt(stmt, state, following if inside else _NOWHERE, inside)
        if live and stmts and _end(stmts[-1]) < point and (limit is None or point < limit) and not self.found:
            self.record(state)
        return state

    @staticmethod
    def compound(stmt: ast.stmt) -> bool:
        return hasattr(stmt, "body") and not isinstance(stmt, _SCOPES)

    def header(self, stmt: ast.AST, first: Sequence[ast.stmt], state: State | None, inside: bool) -> None:
        if inside and first and self.point < (first[0].lineno, 0):
            self.record(state)

    def stmt(self, stmt: ast.stmt, state: State | None, limit: tuple[int, int] | None,
             inside: bool) -> State | None:
        if state is None:
            # Code after a return: walked for the read, from no state.
            state = {}
            dead = True
        else:
            dead = False
        out = self._stmt(stmt, state, limit if inside else _NOWHERE, inside)
        return None if dead else out

    def _stmt(self, stmt: ast.stmt, state: State, limit: tuple[int, int] | None,
              inside: bool) -> State | None:
        kind = type(stmt)
        if kind is ast.If:
            assert isinstance(stmt, ast.If)
            _bind_expr(stmt.test, state)
            self.header(stmt, stmt.body, state, inside)
            body_limit = _within(limit, _start(stmt.orelse[0])) if stmt.orelse else limit
            body = self.block(stmt.body, _narrowed(state, stmt.test, True), body_limit)
            orelse = self.block(stmt.orelse, _narrowed(state, stmt.test, False), limit)
            return _join(body, orelse)
        if kind in (ast.For, ast.AsyncFor, ast.While):
            return self.loop(stmt, state, limit, inside)
        if kind in (ast.Try, ast.TryStar):
            return self.try_(stmt, state, limit, inside)
        if kind in (ast.With, ast.AsyncWith):
            for item in stmt.items:  # type: ignore[attr-defined]
                _bind_expr(item.context_expr, state)
                for name, site in _node_bindings(item):
                    state[name] = frozenset({site})
            self.header(stmt, stmt.body, state, inside)  # type: ignore[attr-defined]
            return self.block(stmt.body, state, limit)  # type: ignore[attr-defined]
        if kind is ast.Match:
            assert isinstance(stmt, ast.Match)
            _bind_expr(stmt.subject, state)
            outs: list[State | None] = [state]
            for index, case in enumerate(stmt.cases):
                case_state = dict(state)
                for node in _own_nodes([case.pattern]):
                    for name, site in _node_bindings(node):
                        case_state[name] = frozenset({site})
                following = _within(limit, _start(stmt.cases[index + 1].pattern)) \
                    if index + 1 < len(stmt.cases) else limit
                outs.append(self.block(case.body, case_state, following))
            return _join(*outs)
        if kind in (ast.Return, ast.Raise):
            return None
        if kind in (ast.Break, ast.Continue):
            if self.loops:
                self.loops[-1][0 if kind is ast.Break else 1].append(state)
            return None
        if kind is ast.Delete:
            for target in stmt.targets:  # type: ignore[attr-defined]
                if type(target) is ast.Name:
                    state[target.id] = frozenset()
            return state
        # A simple statement, a definition: its walrus targets, then what it binds.
        if not isinstance(stmt, _SCOPES):
            _bind_expr(stmt, state)
        for name, site in _node_bindings(stmt):
            state[name] = frozenset({site})
        return state

    def loop(self, stmt: ast.stmt, state: State, limit: tuple[int, int] | None, inside: bool) -> State | None:
        body: list[ast.stmt] = stmt.body  # type: ignore[attr-defined]
        orelse: list[ast.stmt] = stmt.orelse  # type: ignore[attr-defined]
        test = getattr(stmt, "test", None)
        _bind_expr(getattr(stmt, "iter", None) or test, state)
        endless = test is not None and type(test) is ast.Constant and bool(test.value)
        body_limit = _within(limit, _start(orelse[0])) if orelse else limit

        def enter(head: State) -> State:
            head = dict(head)
            for name, site in _target_names(getattr(stmt, "target", None) or ast.Pass()):
                head[name] = frozenset({site})
            return head

        # First walk: what one iteration binds; the second walk starts from
        # the entry joined with it, so reads inside see later iterations' bindings.
        found, result = self.found, self.result
        self.loops.append(([], []))
        first_out = self.block(body, enter(state), body_limit)
        breaks, continues = self.loops.pop()
        head = _join(state, first_out, *continues, *breaks) or state
        self.found, self.result = found, result
        self.loops.append(([], []))
        self.header(stmt, body, enter(head), inside)
        out = self.block(body, enter(head), body_limit)
        breaks, continues = self.loops.pop()
        after = _join(head, out, *continues)
        if endless:
            after = None
        after = self.block(orelse, after, limit) if orelse else after
        return _join(after, *breaks)

    def try_(self, stmt: ast.stmt, state: State, limit: tuple[int, int] | None, inside: bool) -> State | None:
        body: list[ast.stmt] = stmt.body  # type: ignore[attr-defined]
        handlers: list[ast.ExceptHandler] = stmt.handlers  # type: ignore[attr-defined]
        orelse: list[ast.stmt] = stmt.orelse  # type: ignore[attr-defined]
        finalbody: list[ast.stmt] = stmt.finalbody  # type: ignore[attr-defined]
        self.header(stmt, body, state, inside)
        nexts = [_start(h) for h in handlers] + [_start(s[0]) for s in (orelse, finalbody) if s]
        body_limit = _within(limit, nexts[0]) if nexts else limit
        # A handler may run after any statement of the body.
        seen: list[State | None] = [state]
        current: State | None = state
        for index, part in enumerate(body):
            current = self.block([part], current, body_limit if index == len(body) - 1
                                 else _within(limit, _start(body[index + 1])))
            seen.append(current)
        caught = _join(*seen)
        outs: list[State | None] = []
        normal = self.block(orelse, current, _within(limit, _start(finalbody[0])) if finalbody else limit) \
            if orelse else current
        outs.append(normal)
        for index, handler in enumerate(handlers):
            entry = dict(caught) if caught is not None else {}
            for name, site in _node_bindings(handler):
                entry[name] = frozenset({site})
            following = _within(limit, _start(handlers[index + 1]) if index + 1 < len(handlers) else (
                _start(orelse[0]) if orelse else _start(finalbody[0]) if finalbody else limit))
            self.header(handler, handler.body, entry, limit != _NOWHERE and _start(handler) <= self.point)
            outs.append(self.block(handler.body, entry, following))
        out = _join(*outs)
        if finalbody:
            finally_in = _join(out, caught) if out is None else out
            finished = self.block(finalbody, finally_in, limit)
            return None if out is None else finished
        return out


def kept_sites(entries: Sequence[bytes], sites: Sequence[tuple[int, ...]], before: int | None = None,
               defs_stack: bool = False) -> frozenset[tuple[int, int]]:
    """From a name's entries and sites alone: the sites of the bindings
    standing at the scope's end (`before` None) or reaching a read on line
    `before` (bindings on earlier lines): the last one not under a
    condition and every conditional one after it.  With `defs_stack`
    (a class body), a definition does not hide an earlier definition (a
    property's getter and setter)."""
    bindings: list[tuple[int, int, int, bool]] = []     # line, column, flags, is a definition
    seen: dict[tuple[int, int], int] = {}
    for entry, site in zip(entries, sites):
        head = entry[:2]
        if head not in (b":s", b":A", b":c", b":f", b":m") and entry[:1] != b"=":
            continue
        line, column, flags = site[0], site[1], site[2]
        if before is not None and line >= before:
            continue
        key = (line, column)
        is_def = head in (b":f", b":m")
        if key in seen:
            if is_def:
                bindings[seen[key]] = (line, column, flags, True)
            continue
        seen[key] = len(bindings)
        bindings.append((line, column, flags, is_def))
    bindings.sort()
    start = 0
    for index, (_, _, flags, is_def) in enumerate(bindings):
        if not flags & (CONDITIONAL | VIA_DECLARATION):
            start = index
    kept = {(line, column) for line, column, _, _ in bindings[start:]}
    if defs_stack and start < len(bindings) and bindings[start][3]:
        kept.update((line, column) for line, column, _, is_def in bindings[:start] if is_def)
    kept.update((line, column) for line, column, flags, _ in bindings[:start] if flags & VIA_DECLARATION)
    return frozenset(kept)
