"""The keyword arguments a call can still take at the cursor.

The callee is resolved as signature help resolves it; its parameter lists
come from the definitions' compact signatures, and, where no single
definition tells, from the trees of the files that define them (`callargs`):
a name bound to a `lambda` or to `functools.partial(f, ...)`, a dataclass,
`NamedTuple` or `TypedDict` class, a function that forwards `*args` /
`**kwargs` to another callee.  The arguments written before the cursor's
then decide which parameters are still free.
"""

from __future__ import annotations

import ast
import os
from typing import Any

from . import callargs
from .callargs import Written
from .cursor import CallSite
from .recovery import parse_tolerant
from .signatures import POSITIONAL, VAR_KEYWORD, VAR_POSITIONAL, Parameter, _callables, parse_signature

__all__ = ["KeywordArguments"]

_CLASS, _FUNCTION, _METHOD, _UNBOUND = (ord(kind) for kind in "cfmu")
_MAX_DEPTH = 4  # forwarding and partial objects followed this deep
_MAX_TREES = 32  # trees of files kept between requests


class KeywordArguments:
    """Answers which keyword arguments remain; keeps the trees of the files
    it read (by path, size and modification time)."""

    def __init__(self, resolver: Any, registry: Any) -> None:
        self.resolver = resolver
        self.registry = registry
        self._trees: dict[str, tuple[tuple[int, int], ast.Module]] = {}
        self._buffer: tuple[Any, str, ast.Module | None] | None = None   # (loc, text, its tree)

    def remaining(self, site: CallSite, text: str, offset: int, module: Any, layer: Any, scope: Any,
                  line: int) -> tuple[set[str], list[str]]:
        """(every parameter name the callee has, in any of its signatures;
        the names a keyword argument can still give, in order) at the
        cursor `offset` in `text`, the buffer of `module`."""
        if self._buffer is None or self._buffer[0] != module.loc or self._buffer[1] != text:
            self._buffer = (module.loc, text, None)
        written = callargs.written_arguments(text, site.opener, offset)
        known: set[str] = set()
        free: list[str] = []
        for parameters, skipped in self._parameter_lists(site.callee, module, layer, scope, line, 0):
            known.update(p.name for p in parameters)
            shifted = Written(written.positional + skipped, written.keywords, written.unpacked)
            for name in callargs.free_keywords(parameters, shifted):
                if name not in free:
                    free.append(name)
        return known, free

    # ---- parameter lists of a callee -------------------------------------------------------

    def _parameter_lists(self, callee: str, module: Any, layer: Any, scope: Any, line: int,
                         depth: int) -> list[tuple[tuple[Parameter, ...], int]]:
        """(parameters, positional arguments already supplied) per signature."""
        if depth > _MAX_DEPTH:
            return []
        found: list[tuple[tuple[Parameter, ...], int]] = []
        if callee.startswith("lambda"):
            # `partial(lambda a, b: ..., 1)`: the lambda's text is the callee.
            try:
                parameters = callargs.lambda_parameters(ast.parse(callee, mode="eval").body)
            except (SyntaxError, ValueError, RecursionError, MemoryError):
                parameters = None
            return [(parameters, 0)] if parameters is not None else []
        if callee.isidentifier() and module.source is layer:
            value = self._binding(module, scope, callee, line)
            parameters = callargs.lambda_parameters(value)
            if parameters is not None:
                return [(parameters, 0)]
            wrapped = callargs.partial_target(value)
            if wrapped is not None:
                target, given = wrapped
                return [(parameters, skipped + given) for parameters, skipped in
                        self._parameter_lists(target, module, layer, scope, line, depth + 1)]
        records = self.resolver.evaluate(callee.encode("utf-8", "replace"), module, layer, scope)
        for record in records:
            if record.kind == _CLASS:
                fields = self._class_fields(record)
                if fields is not None:
                    found.append((fields, 0))
        site = CallSite(callee, 0, None, 0)
        for record, bound, _ in _callables(self.resolver, site, module, layer, scope):
            if record is None:
                continue
            compact = record.ibytes
            if compact[:1] != b":" or compact[1:2] not in (b"f", b"m", b"u"):
                continue
            _, parameters = parse_signature(compact[2:].decode("utf-8", "replace"), bound=bound)
            if any(p.kind in (VAR_POSITIONAL, VAR_KEYWORD) for p in parameters):
                onward = self._forwarded(record, depth)
                if onward:
                    own = tuple(p for p in parameters if p.kind not in (VAR_POSITIONAL, VAR_KEYWORD))
                    found.extend((own + more, skipped) for more, skipped in onward)
                    continue
            found.append((parameters, 0))
        return found

    def _forwarded(self, record: Any, depth: int) -> list[tuple[tuple[Parameter, ...], int]]:
        """The parameter lists of the callee a function hands its `*args` /
        `**kwargs` on to."""
        definition = self.definition(record)
        if not isinstance(definition, (ast.FunctionDef, ast.AsyncFunctionDef)):
            return []
        callee = callargs.forwarded_callee(definition)
        owner = self.registry.by_loc.get(record.loc)
        if callee is None or owner is None or owner.source is None:
            return []
        scope = owner.scope(record.GetDefinedScopeName()) or owner.scope("")
        if scope is None:
            return []
        if callee.startswith("super()."):
            # `super().__init__(*a, **k)` in a method: the first base's,
            # reached through the class (its first parameter left out).
            tree = self._tree(record.loc)
            outer, _, class_name = (record.scope or "").rpartition(".")
            cls = callargs.find_definition(tree, outer, class_name) if tree is not None and class_name else None
            if not isinstance(cls, ast.ClassDef) or not cls.bases:
                return []
            through = ast.unparse(cls.bases[0]) + callee[len("super()"):]
            return [(parameters[1:] if parameters and parameters[0].kind == POSITIONAL else parameters, skipped)
                    for parameters, skipped in
                    self._parameter_lists(through, owner, owner.source, scope, 1 << 30, depth + 1)]
        return self._parameter_lists(callee, owner, owner.source, scope, 1 << 30, depth + 1)

    def _class_fields(self, record: Any) -> tuple[Parameter, ...] | None:
        definition = self.definition(record)
        if isinstance(definition, ast.ClassDef):
            return callargs.class_fields(definition)
        return None

    # ---- trees -----------------------------------------------------------------------------

    def definition(self, record: Any) -> ast.stmt | None:
        """The `def` or `class` statement a definition record stands for."""
        compact = record.ibytes
        name = compact[2:].partition(b"(")[0].decode("utf-8", "replace")
        tree = self._tree(record.loc)
        if tree is None or not name:
            return None
        return callargs.find_definition(tree, record.scope or "", name)

    def _binding(self, module: Any, scope: Any, name: str, line: int) -> ast.expr | None:
        """The value last assigned to `name` before `line` in the cursor's
        scope or an enclosing one, in the buffer being edited."""
        tree = self._tree(module.loc)
        current = scope
        while tree is not None and current is not None:
            if current.has_name(name):
                return callargs.find_binding(tree, current.name, name, line)
            current = current.parent
        return None

    def buffer_tree(self, module: Any, text: str) -> ast.Module | None:
        """The tree of `text`, the buffer being edited of `module`."""
        if self._buffer is None or self._buffer[0] != module.loc or self._buffer[1] != text:
            self._buffer = (module.loc, text, None)
        return self._tree(module.loc)

    def _tree(self, loc: Any) -> ast.Module | None:
        """The tree of the file at `loc`: the buffer's for the module being
        edited, else the file's as on disk."""
        buffer = self._buffer
        if buffer is not None and buffer[0] == loc:
            if buffer[2] is None:
                buffer = self._buffer = (loc, buffer[1], parse_tolerant(buffer[1]).tree)
            return buffer[2]
        path = str(loc)
        if not path.endswith((".py", ".pyi")):
            return None
        try:
            status = os.stat(path)
        except OSError:
            return None
        stamp = (status.st_size, status.st_mtime_ns)
        known = self._trees.get(path)
        if known is not None and known[0] == stamp:
            return known[1]
        try:
            with open(path, "rb") as stream:
                source = stream.read().decode("utf-8", "replace")
        except OSError:
            return None
        tree = parse_tolerant(source, path).tree
        if len(self._trees) >= _MAX_TREES:
            self._trees.clear()
        self._trees[path] = (stamp, tree)
        return tree
