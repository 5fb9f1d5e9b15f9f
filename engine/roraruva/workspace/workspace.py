"""`Workspace`: the object a caller keeps (a command, an editor plugin, a test).

It owns the engine, its location cache, the module finder, the registry of
what has been loaded and the resolver, and answers completions at a cursor:

    ws = Workspace()
    ws.complete("/src/app.py", 12, 8)            # [(name, domains), ...]
    ws.complete("/src/app.py", 12, 8, text=buf)  # the unsaved buffer instead of the file
    ws.completions(...)                          # Completion objects: domains, record, signature
    ws.warnings("/src/app.py", text=buf)         # [Finding, ...]: unused imports and variables, undefined names

Lines are 1-based and columns 0-based (in characters), as editors count
them.  A file that cannot be read or decoded raises `SourceError`; a
position outside the text raises `PositionError` (a `ValueError`).  Any
other trouble (a syntax error elsewhere, an import that is not found, a
hostile module) gives a best-effort answer, and the workspace stays usable.
"""

from __future__ import annotations

import enum
import importlib.machinery
import os
import sys
import time
from collections.abc import Callable
from typing import TYPE_CHECKING

from roraruva import symbolinfo
from roraruva.inferenceengine import CInferenceEngine

from . import diskcache, matching, readflow, sourcefile
from .builders import BuilderFactory
from .context import Names, completion_context, import_keywords
from .cursor import find_call_site, find_completion_point
from .environment import Environment
from .finder import DEFAULT_STDLIB_STUBS, ModuleFinder
from .model import CLASS, COMPREHENSION, FUNCTION, LAMBDA, MODULE, Scope
from .registry import WorkspaceRegistry
from .resolver import Resolver
from .signatures import Signature, resolve_signatures
from .sourcefile import SourceError

if TYPE_CHECKING:
    from roraruva.codewarnings.scan import NameScanner

__all__ = ["Completion", "Signature", "SourceError", "Workspace"]


def cursor_scope(model, lines: list[str], line: int, column: int) -> Scope:
    """The innermost scope a cursor is in (`lines` as `split_lines` gives
    them, `column` in UTF-8 bytes as the model's positions are).  Besides
    the lines a definition's tree spans, a cursor on a later line still
    belongs to it while that line is indented deeper than the definition
    and every line in between is blank, a comment or indented deeper too
    (the body being typed)."""
    cursor_line = lines[line - 1] if 0 < line <= len(lines) else ""
    stripped = cursor_line.lstrip()
    indent = len(cursor_line) - len(stripped) if stripped else column

    def continues(start_col: int, end_line: int) -> bool:
        if indent <= start_col:
            return False
        for between in lines[end_line:line - 1]:
            body = between.lstrip()
            if body and not body.startswith("#") and len(between) - len(body) <= start_col:
                return False
        return True

    def inside(scope: Scope) -> bool:
        if scope.kind == COMPREHENSION:
            return scope.contains(line, column)
        for start_line, start_col, end_line, _ in scope.spans:
            if (start_line, start_col) <= (line, column) and (line <= end_line or continues(start_col, end_line)):
                return True
        return False

    return model.innermost(inside)


def _position(text: str, offset: int) -> tuple[int, int]:
    """(1-based line, character column) of an offset of the text."""
    line_start = max(text.rfind("\n", 0, offset), text.rfind("\r", 0, offset)) + 1
    return text.count("\n", 0, offset) + text.count("\r", 0, offset) - text.count("\r\n", 0, offset) + 1, \
        offset - line_start


def _byte_column(lines: list[str], line: int, column: int) -> int:
    """A character column as `ast` counts columns: UTF-8 bytes into the line."""
    if 0 < line <= len(lines):
        return len(lines[line - 1][:column].encode("utf-8", "surrogatepass"))
    return column


# Record kinds to the word of Completion.kind, first match wins (a name
# bound to a class in one branch and an instance in another is a class).
_KIND_OF_RECORDS = (
    ("module", {ord("M")}),
    ("class", {ord("c")}),
    ("method", {ord("m"), ord("u")}),
    ("function", {ord("f")}),
    ("instance", {ord("I"), ord("L")}),
)


class Completion:
    """One completion with what an editor shows beside it."""

    __slots__ = ("name", "domains", "fully_scoped", "signature", "keyword_argument", "incomplete", "records")

    def __init__(self, name: str, domains: tuple[str, ...], fully_scoped=None, signature: str | None = None,
                 keyword_argument: bool = False, incomplete: str | None = None, records: set | None = None):
        self.name = name                        # as inserted ("count=" for a keyword argument)
        self.domains = domains
        self.fully_scoped = fully_scoped        # the CFullyScopedName it was filed under
        self.signature = signature              # "f(a,b=)" / "C(Base)" when a definition is known
        self.keyword_argument = keyword_argument
        self.incomplete = incomplete            # why its resolution stopped early, if it did
        self.records = records if records is not None else set()   # what it resolved to

    @property
    def kind(self) -> str:
        """One word for an editor: keyword, module, class, method, function,
        instance or name.  The records the name resolved to decide; without
        them the domains do, where "class" beside "attrib" only says that the
        attribute is the class's own (`count = 3` in a class body), not that
        it is a class."""
        if self.keyword_argument or self.domains == ("keyword",):
            return "keyword"
        codes = {record.kind for record in self.records}
        for word, kinds in _KIND_OF_RECORDS:
            if codes & kinds:
                return word
        domains = set(self.domains)
        if "attrib" in domains:
            domains.discard("class")
        for word in ("module", "class", "method", "function", "instance"):
            if word in domains:
                return word
        return "name"

    def __repr__(self) -> str:
        return f"Completion({self.name!r}, {self.domains!r})"


class _Default(enum.Enum):
    """An argument left out, where None already says "none"."""

    DEFAULT = "default"


class Workspace:
    """Completions for real files, from their source and stubs.

    `environment` the target interpreter (`environment.Environment`; None:
    the running one): its module path is the search path unless
    `search_path` is given, and its version (as `Environment.reading`
    gives it) decides the standard library's stubs and their
    `sys.version_info` branches unless `python_version` is given.
    `search_path` None is the environment's path (the interpreter's
    `sys.path`); `stdlib_stubs` the standard library's stubs folder (None:
    no stubs for it); `cache_dir` where models are kept between processes,
    by default `diskcache.default_directory()` (None: nowhere).
    `on_missing_module` is told, once per name, each module that the
    workspace's own files import and the search path does not have."""

    def __init__(self, search_path: list[str] | None = None, *, stdlib_stubs: str | None = DEFAULT_STDLIB_STUBS,
                 budget: float = 0.5, finder=None, python_version: tuple[int, int] | None = None,
                 cache_dir: str | None | _Default = _Default.DEFAULT, environment: Environment | None = None,
                 on_missing_module: Callable[[str], None] | None = None):
        self.environment = environment
        target = None
        if environment is not None:
            reading = environment.reading
            target = (reading, environment.platform)
            if python_version is None:
                python_version = (reading[0], reading[1])
            if search_path is None:
                search_path = environment.search_path
        if python_version is None:
            python_version = (sys.version_info[0], sys.version_info[1])
        if finder is None:
            finder = ModuleFinder(search_path, stdlib_stubs=stdlib_stubs, python_version=python_version,
                                  stdlib_folders=(environment.stdlib or None) if environment is not None else None,
                                  builtin_modules=environment.builtin_modules if environment is not None else None)
        self.finder = finder
        self.stdlib_stubs = stdlib_stubs if stdlib_stubs and os.path.isdir(stdlib_stubs) else None
        if cache_dir is _Default.DEFAULT:
            cache_dir = diskcache.default_directory()
        model_cache = diskcache.ModelCache(cache_dir) if cache_dir else None
        self.registry = WorkspaceRegistry(finder, symbolinfo.CLocationCache(), stub_root=self.stdlib_stubs,
                                          model_cache=model_cache, target=target,
                                          library_roots=environment.prefixes if environment is not None else ())
        self.engine = CInferenceEngine(self.registry.cache, registry=self.registry)
        self.resolver = Resolver(self.registry, budget)
        self.on_missing_module = on_missing_module
        self._missing_told: set[str] = set()
        self.resolver.on_missing = self._missing
        self.builders = BuilderFactory(self.engine)
        self._top_level: tuple[float, list[str]] | None = None
        # Answers of earlier builds and, per module location, the builds that read it.
        self._results: dict[tuple, tuple[dict, frozenset]] = {}
        self._result_users: dict[object, set] = {}
        self.registry.on_drop.append(self._forget_results)
        self._scanner: NameScanner | None = None
        self._last_partial = ""
        self._last_scope: Scope | None = None

    def _missing(self, name: str) -> None:
        if self.on_missing_module is not None and name and name not in self._missing_told:
            self._missing_told.add(name)
            self.on_missing_module(name)

    # ---- loading ------------------------------------------------------------------

    def module_for(self, path: str, text: str | None = None):
        """The loaded module of a file, from `text` when given (an unsaved
        buffer), else from the file (SourceError when it cannot be read)."""
        path = os.path.abspath(path)
        registry = self.registry
        if text is None:
            text = sourcefile.read_source(path)
        # The registry may have loaded the file itself in the meantime (an
        # import of it from another file): only a module made from this very
        # text is kept.
        module = registry.by_loc.get(registry.cache.GetLocation(path))
        if module is not None and module.key == registry.text_key(text):
            return module
        return registry.load_text(path, text)

    # ---- completions ---------------------------------------------------------------------

    def complete(self, path: str, line: int, column: int, text: str | None = None) -> list[tuple[str, tuple[str, ...]]]:
        """(name, domains) pairs at the cursor, sorted by name and filtered by
        the partial name already typed; inside a call's parentheses also the
        callee's keyword arguments (as "name=")."""
        found = self._gather(path, line, column, text, rich=False)
        return sorted(found.items())

    def completions(self, path: str, line: int, column: int, text: str | None = None) -> list[Completion]:
        """Like `complete`, with what an editor shows beside each name: the
        record it was filed under, its signature, its kind."""
        found = self._gather(path, line, column, text, rich=True)
        return sorted(found.values(), key=self._rank_key)

    def _rank_key(self, completion: Completion) -> tuple[int, int, str, str]:
        """Best matches first; among them keyword arguments, the innermost
        scope's names, public, `_private`, `__special__` (`matching.rank`)."""
        name = completion.name[:-1] if completion.keyword_argument else completion.name
        how = matching.match(name, self._last_partial)
        if how is None:
            how = matching.Match.SUBSEQUENCE
        scope = self._last_scope
        return matching.rank(completion.name, how, keyword_argument=completion.keyword_argument,
                             innermost=scope is not None and scope.has_name(name))

    def _gather(self, path: str, line: int, column: int, text: str | None, rich: bool) -> dict:
        path = os.path.abspath(path)
        if text is None:
            text = sourcefile.read_source(path)
        point = find_completion_point(text, line, column)
        # What the ranking of this request's answer reads.
        self._last_partial, self._last_scope = point.partial, None
        if point.suppressed:
            # Inside an import statement a keyword may come next (`from m |`).
            keywords = import_keywords(text[point.statement:point.start]) if point.statement < point.start else ()
            return self._keywords({}, keywords, point.partial, rich)
        self.registry.new_request()
        # A dangling `expr.` before the cursor is what keeps a buffer from
        # parsing (`os.` at the end of a line): the model is made from the
        # text with its dot blanked (a space, so every position stays where
        # it is), which usually parses at once and keeps the statement
        # around it (`[x.| for x in xs]` keeps its comprehension); the
        # whole `expr.` when what follows would continue the expression
        # (`x.|name(...)` in a line being edited).
        model_text = text
        if point.target is not None and not point.partial and point.import_kind is None \
                and point.offset > point.start:
            following = text[point.offset:point.offset + 1]
            if text[point.offset - 1] == "." and not (following.isidentifier() or following.isdigit()
                                                       or following in ("(", "[", "'", '"')):
                model_text = text[:point.offset - 1] + " " + text[point.offset:]
            else:
                model_text = text[:point.start] + " " * (point.offset - point.start) + text[point.offset:]
        module = self.module_for(path, model_text)
        ctx = self.engine.NewContext()
        # The expression before the dot is always evaluated (within the
        # resolver's depth limits); the time budget bounds what comes after:
        # the resolution of each offered name.
        self.resolver.start_request(ctx, budget=float("inf"))
        layer = module.source
        model = layer.model if layer is not None else None
        if model is None:
            return {}
        lines = sourcefile.split_lines(text)
        scope = cursor_scope(model, lines, point.line, _byte_column(lines, point.line, point.column))
        found: dict = {}
        import_kind = point.import_kind
        if import_kind == "module":
            # `import a.b|`, `from .|`: the modules that can come there.
            for name in self._module_names(point.target, module, layer):
                found[name] = Completion(name, ("module",)) if rich else ("module",)
        elif import_kind == "name":
            # `from m import |`: m's names and its submodules.
            module_text = point.target or ""
            level = len(module_text) - len(module_text.lstrip("."))
            target = self.registry.import_module(module_text[level:], level, module, layer)
            if target is None and module_text:
                self._missing(module_text)
            if target is not None:
                self.resolver.start_request(ctx)
                self._build(found, {self.resolver.module_record(target)}, ctx, module, scope, for_attrib=True,
                            rich=rich)
        elif point.target is not None:
            # flow: the target's names mean what reaches the cursor.
            start_line, start_column = _position(text, point.start)
            model_lines = sourcefile.split_lines(model_text)
            read_point = readflow.cursor_point(model_lines, scope, start_line,
                                               _byte_column(model_lines, start_line, start_column))
            with readflow.reading_at(self.resolver, read_point):
                records = self.resolver.evaluate(point.target.encode("utf-8", "replace"), module, layer, scope)
            self.resolver.start_request(ctx)
            self._build(found, records, ctx, module, scope, for_attrib=True, rich=rich)
        else:
            context = completion_context(text, point.statement, point.start)
            self.resolver.start_request(ctx)
            if context.names is Names.ALL:
                self._last_scope = scope if scope.kind != MODULE else None
                self._build(found, {self._scope_record(module, scope)}, ctx, module, scope, for_attrib=False,
                            rich=rich)
            elif context.names is Names.MODULE:
                # After `global`: the module's own names.
                self._build(found, {self.resolver.module_record(module)}, ctx, module, scope, for_attrib=True,
                            rich=rich)
            elif context.names is Names.ENCLOSING:
                # After `nonlocal`: the names of the functions around this one.
                outer = scope.parent
                while outer is not None and outer.kind not in (FUNCTION, LAMBDA):
                    outer = outer.parent
                if outer is not None:
                    self._build(found, {self._scope_record(module, outer)}, ctx, module, scope, for_attrib=True,
                                rich=rich)
            self._keywords(found, context.keywords, "", rich)
        if point.call is not None:
            # The callee, like the expression before a dot, is always evaluated.
            self.resolver.start_request(ctx, budget=float("inf"))
            self._keyword_arguments(found, point.call, module, layer, scope, ctx, rich=rich)
        return self._matching(found, point.partial)

    @staticmethod
    def _matching(found: dict, partial: str) -> dict:
        """The names that match the partial name typed (`matching.match`)."""
        if not partial:
            return found
        match = matching.match
        return {name: value for name, value in found.items() if match(name.rstrip("="), partial) is not None}

    def _keywords(self, found: dict, keywords: tuple[str, ...], partial: str, rich: bool) -> dict:
        """Adds the keywords that fit at the cursor (kind `keyword`); a keyword
        replaces a builtin of the same name (`True`)."""
        for word in keywords:
            found[word] = Completion(word, ("keyword",)) if rich else ("keyword",)
        return self._matching(found, partial)

    # ---- signature help -------------------------------------------------------------------

    def signatures(self, path: str, line: int, column: int, text: str | None = None) -> list[Signature]:
        """The signatures of the callee of the innermost call around the
        cursor (also in the middle of an argument or inside a string
        argument), one per overload, each with the parameter the cursor's
        argument goes to; [] outside any call or when the callee is not
        known."""
        path = os.path.abspath(path)
        if text is None:
            text = sourcefile.read_source(path)
        site = find_call_site(text, line, column)
        if site is None:
            return []
        self.registry.new_request()
        module = self.module_for(path, text)
        layer = module.source
        model = layer.model if layer is not None else None
        if model is None:
            return []
        ctx = self.engine.NewContext()
        self.resolver.start_request(ctx, budget=float("inf"))
        lines = sourcefile.split_lines(text)
        scope = cursor_scope(model, lines, line, _byte_column(lines, line, column))
        return resolve_signatures(self.resolver, self.registry, site, module, layer, scope)

    def _module_names(self, prefix: str | None, module, layer) -> list[str]:
        """Names that can follow `import ` (or `from `) after `prefix`: the
        top-level modules of the search path, a package's submodules, or
        (for `.`) the current package's."""
        registry = self.registry
        if not prefix:
            return self._top_level_modules()
        level = len(prefix) - len(prefix.lstrip("."))
        package = registry.import_module(prefix[level:], level, module, layer)
        if package is None:
            self._missing(prefix.rstrip("."))
            return []
        return list(registry.package_submodules(package))

    def _top_level_modules(self) -> list[str]:
        now = time.monotonic()
        if self._top_level is not None and now - self._top_level[0] < 5.0:
            return self._top_level[1]
        found = set(getattr(self.finder, "builtin_modules", sys.builtin_module_names))
        suffixes = tuple(importlib.machinery.all_suffixes()) + (".pyi",)
        paths = getattr(self.finder, "search_path", None) or sys.path
        for folder in paths:
            try:
                entries = os.scandir(folder or ".")
            except OSError:
                continue
            with entries:
                for entry in entries:
                    name = entry.name
                    if entry.is_dir():
                        if name.isidentifier():
                            found.add(name)
                        continue
                    for suffix in suffixes:
                        if name.endswith(suffix):
                            stem = name[:-len(suffix)].partition(".")[0]
                            if stem.isidentifier() and stem != "__init__":
                                found.add(stem)
                            break
        names = sorted(found)
        self._top_level = (now, names)
        return names

    def _visible_from(self, module, scope: Scope):
        """The name whose scope decides which private names are visible: the
        innermost class (or the module) around the cursor."""
        name = scope.name
        parent, _, last = name.rpartition(".")
        return symbolinfo.FullyScopedName(module.loc, parent, last)

    def _scope_record(self, module, scope: Scope):
        """A record whose scope is the cursor's: iterating it without
        for_attrib walks the names visible there."""
        if scope.kind == MODULE:
            return self.resolver.module_record(module)
        parent, _, last = scope.name.rpartition(".")
        kind = b"c" if scope.kind == CLASS else b"f"
        return symbolinfo.CSingleResolvedInfo(module.loc, kind[0], b":" + kind + last.encode() + b"()", parent)

    def _build(self, found: dict, records: set, ctx, module, scope: Scope, *, for_attrib: bool,
               rich: bool) -> None:
        if not records:
            return
        visible_from = self._visible_from(module, scope)
        key = None
        if not rich:
            # The same records seen from the same place give the same names
            # until a module they were read from changes: `os.` typed again
            # in an edited file is answered from here.
            key = (frozenset(records), for_attrib, visible_from.loc, visible_from.scope, visible_from.name)
            known = self._results.get(key)
            if known is not None and self.registry.still_valid(known[1]):
                known = self._results.get(key)      # a reload on the way drops it
            else:
                known = None
            if known is not None:
                for name, domains in known[0].items():
                    found.setdefault(name, domains)
                return
        # What a rich answer shows beside each name; the builder fills them
        # only when handed them.
        fully_scoped: dict = {}
        resolved: dict = {}
        incomplete: dict = {}
        builder = self.builders.builder(for_attrib=for_attrib, include_builtins=not for_attrib,
                                        visible_from=visible_from,
                                        fully_scoped_dict=fully_scoped if rich else None,
                                        resolved_dict=resolved if rich else None,
                                        incomplete_dict=incomplete if rich else None)
        registry = self.registry
        registry.touched, registry.untracked = set(), False
        try:
            builder.Build(set(records), ctx)
        finally:
            touched, registry.touched = registry.touched, None
        result: dict = {}
        for name, domains in builder.GetCompletionsDict().items():
            result[name] = self._completion(name, domains, fully_scoped, resolved, incomplete) \
                if rich else tuple(sorted(domains))
        for name, value in result.items():
            found.setdefault(name, value)
        if key is not None and not registry.untracked and not self.resolver.timed_out and not ctx.fOutOfTime:
            if len(self._results) > 4096:
                self._results.clear()
                self._result_users.clear()
            touched.update(record.loc for record in records)
            self._results[key] = (result, frozenset(touched))
            for loc in touched:
                self._result_users.setdefault(loc, set()).add(key)

    def _forget_results(self, loc) -> None:
        # A forgotten answer leaves the lists of the other modules it read
        # too: its key holds the records it was built from, and edits of a
        # buffer would otherwise pile them up there.
        for key in self._result_users.pop(loc, ()):
            known = self._results.pop(key, None)
            for other in known[1] if known is not None else ():
                users = self._result_users.get(other)
                if users is not None:
                    users.discard(key)

    def _keyword_arguments(self, found: dict, call_text: str, module, layer, scope: Scope, ctx, *,
                           rich: bool) -> None:
        callees: set = set()
        for record in self.resolver.evaluate(call_text.encode("utf-8", "replace"), module, layer, scope):
            if record.kind == ord("c"):
                # A class is called through its __init__ (or __new__).
                for method in ("__init__", "__new__"):
                    callees.update(r for r in self.resolver.class_attribute(
                        record.loc, record.GetDefinedScopeName(), method, instance=False)
                        if r.kind in (ord("m"), ord("f")) and r.scope != "object")
                    if callees:
                        break
            elif record.IsDef():
                callees.add(record)
            elif record.kind == ord("I"):
                callees.update(r for r in self.resolver.attribute(record, "__call__") if r.IsDef())
        if not callees:
            return
        fully_scoped: dict = {}
        resolved: dict = {}
        builder = self.builders.builder(for_attrib=False, leaf_only=True, keyword_args_only=True,
                                        include_builtins=True, fully_scoped_dict=fully_scoped,
                                        resolved_dict=resolved)
        builder.Build(callees, ctx)
        for name, domains in builder.GetCompletionsDict().items():
            if rich:
                completion = self._completion(name + "=", domains, fully_scoped, resolved, {}, key=name)
                completion.keyword_argument = True
                found[name + "="] = completion
            else:
                found[name + "="] = tuple(sorted(domains))

    def _completion(self, name: str, domains: tuple, fully_scoped: dict, resolved: dict, incomplete: dict,
                    key: str | None = None) -> Completion:
        key = key or name
        records = resolved.get(key) or set()
        signature = None
        for record in records:
            entry = record.ibytes
            if entry and entry[:1] == b":" and entry[1:2] in (b"f", b"m", b"u", b"c"):
                signature = entry[2:].decode("utf-8", "replace")
                break
        return Completion(name, tuple(sorted(domains)), fully_scoped.get(key), signature, False,
                          incomplete.get(key), set(records))

    # ---- code warnings ------------------------------------------------------------------

    def warnings(self, path: str, text: str | None = None) -> list:
        """Unused imports, unused local variables and undefined names of a
        file, or of `text` (an unsaved buffer) when given: `Finding`s with
        `path` as given, 1-based `line`, 0-based `column` and `end_column`
        in characters (`end_column` None where the extent is not known),
        `code`, `message` and `name`, sorted by line and column.  A text
        that does not parse gives one `syntax-error` finding; a file that
        cannot be read or decoded raises SourceError.  Nothing is loaded
        besides the text itself."""
        if text is None:
            text = sourcefile.read_source(path)
        scanner = self._scanner
        if scanner is None:
            from roraruva.codewarnings.scan import NameScanner
            scanner = self._scanner = NameScanner(self.builders.name_finder())
        return scanner.scan_text(text, path)

    # ---- scope names for the code-warning scanner -----------------------------------------

    def scope_names(self, path: str, scope: str = "", text: str | None = None):
        """A `CSingleScopeNameFinder` run over one scope of a file (its own
        records only): defined, used, from-future and per-kind names."""
        module = self.module_for(path, text)
        finder = self.builders.name_finder()
        iterator = self.registry.ScopeInfoIter(self.engine, module.loc, scope, True, leaf_only=True)
        if iterator is None:
            raise KeyError(f"{path} has no scope {scope!r}")
        ctx = self.engine.NewContext()
        for info in iterator:
            if info.key.for_scope == scope:
                finder.Find(info, False, ctx)
        return finder
