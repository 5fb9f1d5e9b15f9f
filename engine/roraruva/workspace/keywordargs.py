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

from . import callargs, sourcefile
from .callargs import Written
from .cursor import CallSite
from .model import CLASS
from .recovery import parse_tolerant
from .signatures import (POSITIONAL, VAR_KEYWORD, VAR_POSITIONAL, Parameter, _callables, is_stub_location,
                         parse_signature)

__all__ = ["KeywordArguments"]

_CLASS, _FUNCTION, _METHOD, _UNBOUND = (ord(kind) for kind in "cfmu")
_MAX_DEPTH = 4  # forwarding and partial objects followed this deep
_MAX_FILES = 32  # files' lines kept between requests


class KeywordArguments:
    """Answers which keyword arguments remain; keeps the trees of the files
    it read (by path, size and modification time)."""

    def __init__(self, resolver: Any, registry: Any) -> None:
        self.resolver = resolver
        self.registry = registry
        self._files: dict[str, tuple[tuple[int, int], list[str]]] = {}
        self._buffer_lines: tuple[str, list[str]] | None = None   # (the buffer's text, its lines)
        self._buffer: tuple[Any, str, ast.Module | None] | None = None   # (loc, text, its tree)

    def remaining(self, site: CallSite, text: str, offset: int, module: Any, layer: Any, scope: Any,
                  line: int) -> tuple[set[str], list[str]]:
        """(every parameter name the callee has, in any of its signatures;
        the names a keyword argument can still give, in order) at the
        cursor `offset` in `text`, the buffer of `module`."""
        self._use_buffer(module, text)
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
            value, owner, where = self._binding(module, scope, callee, line)
            parameters = callargs.lambda_parameters(value)
            if parameters is not None:
                return [(parameters, 0)]
            wrapped = callargs.partial_target(value)
            if wrapped is not None:
                target, given = wrapped
                if owner is not module:
                    line = 1 << 30
                return [(parameters, skipped + given) for parameters, skipped in
                        self._parameter_lists(target, owner, owner.source, where, line, depth + 1)]
        records = self.resolver.evaluate(callee.encode("utf-8", "replace"), module, layer, scope)
        for record in records:
            if record.kind == _CLASS:
                fields = self._class_fields(record)
                if fields is not None:
                    found.append((fields, 0))
        site = CallSite(callee, 0, None, 0)
        callables = _callables(self.resolver, site, module, layer, scope)
        if any(record is not None and is_stub_location(record.loc) for record, _, _ in callables):
            # Where a stub declares the callee, its signatures are the ones (as in signature help).
            callables = [entry for entry in callables if entry[0] is not None and is_stub_location(entry[0].loc)]
        for record, bound, _ in callables:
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
            cls = scope.parent
            if cls is None or cls.kind != CLASS or not cls.bases:
                return []
            through = cls.bases[0] + callee[len("super()"):]
            return [(parameters[1:] if parameters and parameters[0].kind == POSITIONAL else parameters, skipped)
                    for parameters, skipped in
                    self._parameter_lists(through, owner, owner.source, scope, 1 << 30, depth + 1)]
        return self._parameter_lists(callee, owner, owner.source, scope, 1 << 30, depth + 1)

    def _class_fields(self, record: Any) -> tuple[Parameter, ...] | None:
        """The fields of a dataclass, `NamedTuple` or `TypedDict` class; None
        for another class (its decorators and bases, as the model keeps
        them, tell before any text is read)."""
        found = self._scope_of(record)
        if found is None or found[1].kind != CLASS:
            return None
        scope = found[1]
        if not (any(_last_name(d) == "dataclass" for d in scope.decorators)
                or any(_last_name(b) in _FIELD_BASES for b in scope.bases)):
            return None
        definition = self.definition(record)
        if isinstance(definition, ast.ClassDef):
            return callargs.class_fields(definition, made=True)
        return None

    # ---- source text -----------------------------------------------------------------------

    def _scope_of(self, record: Any) -> tuple[Any, Any] | None:
        """(layer, scope) of the `def` or `class` a definition record stands for."""
        owner = self.registry.by_loc.get(record.loc)
        if owner is None:
            return None
        for layer, scope in owner.scope_layers(record.GetDefinedScopeName()):
            if str(layer.loc) == str(record.loc):
                return layer, scope
        return None

    def definition(self, record: Any) -> ast.stmt | None:
        """The `def` or `class` statement a definition record stands for,
        parsed from its own lines (its decorators left out)."""
        found = self._scope_of(record)
        if found is None:
            return None
        layer, scope = found
        lines = self._lines(layer)
        if lines is None or not scope.spans:
            return None
        start, _, end, _ = scope.spans[-1]
        body = parse_tolerant("\n".join(lines[start - 1:end])).tree.body
        node = body[0] if body else None
        return node if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)) else None

    def _binding(self, module: Any, scope: Any, name: str, line: int) -> tuple[ast.expr | None, Any, Any]:
        """(the value last assigned to `name` where the cursor's scope finds
        it, before `line` in the cursor's own scope; the module and scope of
        that assignment), from the source text the model keeps of each
        assignment; `from m import name` is followed to m's module scope."""
        for _ in range(_MAX_DEPTH):
            binding = self.resolver.expressions.lookup(name, module, module.source, scope)
            if binding is None or binding[0] is not module or module.source is None:
                break
            where = module.source.model.scopes.get(binding[1])
            if where is None:
                break
            value = imported = None
            for entry, site in zip(where.entries_of(name) or (), where.sites.get(name, ())):
                if entry[:2] == b":s" and len(entry) > 2 and (where is not scope or site[0] < line):
                    value, imported = entry[2:], None
                elif entry[:2] == b":F" and binding[1] == "":
                    imported = entry[2:].decode("utf-8", "replace")
            if imported is not None:
                # `from m import name`: the assignment in m.
                text, _, name = imported.partition(" ")
                level = len(text) - len(text.lstrip("."))
                owner = self.registry.import_module(text[level:], level, module, module.source)
                if owner is None or owner.source is None or owner is module or not name.isidentifier():
                    break
                module, scope, line = owner, owner.scope(""), 1 << 30
                continue
            if value is None:
                break
            try:
                return ast.parse(value.decode("utf-8", "replace"), mode="eval").body, module, where
            except (SyntaxError, ValueError, RecursionError, MemoryError):
                break
        return None, module, scope

    def scope_tree(self, module: Any, text: str, scope_name: str) -> tuple[ast.Module, str] | None:
        """(a tree that holds the scope `scope_name` of the buffer `text`,
        the scope's name in that tree): for a function or class, its own
        lines alone; for the module, the whole buffer."""
        self._use_buffer(module, text)
        scope = module.source.model.scopes.get(scope_name) if module.source is not None else None
        if scope is None:
            return None
        if scope_name and scope.spans:
            start, _, end, _ = scope.spans[-1]
            piece = "\n".join(sourcefile.split_lines(text, end)[start - 1:end])
            return parse_tolerant(piece).tree, scope_name.rpartition(".")[2]
        tree = self.buffer_tree(module, text)
        return (tree, "") if tree is not None else None

    def _use_buffer(self, module: Any, text: str) -> None:
        """`text` is what `module`'s file holds for this request."""
        if self._buffer is None or self._buffer[0] != module.loc or self._buffer[1] != text:
            self._buffer = (module.loc, text, None)     # its tree made only when asked for

    def buffer_tree(self, module: Any, text: str) -> ast.Module | None:
        """The tree of `text`, the buffer being edited of `module` (kept
        while the text stays the same)."""
        buffer = self._buffer
        if buffer is None or buffer[0] != module.loc or buffer[1] != text or buffer[2] is None:
            buffer = self._buffer = (module.loc, text, parse_tolerant(text).tree)
        return buffer[2]

    def _lines(self, layer: Any) -> list[str] | None:
        """The lines (as the parser numbers them) of a layer's file: the buffer's for
        the module being edited, else the file's as on disk."""
        buffer = self._buffer
        if buffer is not None and str(buffer[0]) == str(layer.loc):
            if self._buffer_lines is None or self._buffer_lines[0] is not buffer[1]:
                self._buffer_lines = (buffer[1], sourcefile.split_lines(buffer[1]))
            return self._buffer_lines[1]
        path = getattr(layer.model, "path", None) or str(layer.loc)
        try:
            status = os.stat(path)
        except (OSError, ValueError):
            return None
        stamp = (status.st_size, status.st_mtime_ns)
        known = self._files.get(path)
        if known is not None and known[0] == stamp:
            return known[1]
        try:
            lines = sourcefile.split_lines(sourcefile.read_source(path))
        except sourcefile.SourceError:
            return None
        if len(self._files) >= _MAX_FILES:
            self._files.clear()
        self._files[path] = (stamp, lines)
        return lines


def _last_name(text: str) -> str:
    """`dataclasses.dataclass(frozen=True)` -> `dataclass`."""
    return text.partition("(")[0].partition("[")[0].rpartition(".")[2].strip()


_FIELD_BASES = {"NamedTuple", "TypedDict"}
