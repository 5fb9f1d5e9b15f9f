"""`Workspace`: the object a caller keeps (a command, an editor plugin, a test).

It owns the engine, the module finder, the module store (what has been
loaded), the view of its modules, the resolver, the engine protocol (the
native engine's registry) and the read log of the builds it keeps, and
answers completions at a cursor:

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

import ast
import enum
import os
import sys
import time
from collections.abc import Callable, Iterable
from typing import TYPE_CHECKING, Any

from roraruva import symbolinfo
from roraruva.inferenceengine import CInferenceEngine

from . import callargs, diskcache, dictkeys, matching, objects, readflow, sourcefile, typingforms
from .builders import BuilderFactory
from .context import Names, completion_context, import_keywords
from .cursor import CallSite, CompletionPoint, find_call_site, find_completion_point
from .environment import Environment
from .finder import DEFAULT_STDLIB_STUBS, ModuleFinder, ModuleSpec
from .keywordargs import KeywordArguments
from .loaded import Layer, LoadedModule, Location
from .model import CLASS, COMPREHENSION, FUNCTION, LAMBDA, MODULE, ModuleModel, Scope
from .protocol import EngineProtocol
from .readlog import ReadLog
from .records import Record, defined_scope
from .request import RequestText
from .resolver import Resolver
from .signatures import Signature, resolve_signatures
from .sourcefile import SourceError
from .store import ModuleStore
from .toplevel import top_level_modules
from .view import ModuleView

if TYPE_CHECKING:
    from roraruva.codewarnings.scan import NameScanner

__all__ = ["Completion", "Signature", "SourceError", "Workspace"]


def cursor_scope(model: ModuleModel, lines: list[str], line: int, column: int) -> Scope:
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

    def __init__(self, name: str, domains: tuple[str, ...], fully_scoped: Any = None, signature: str | None = None,
                 keyword_argument: bool = False, incomplete: str | None = None, records: set[Record] | None = None):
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


class _Ranking:
    """How one request's answer is ranked: by how each name matches the
    partial name typed, and whether the innermost (function or class)
    scope around the cursor binds it (`matching.rank`)."""

    __slots__ = ("partial", "scope")

    def __init__(self, partial: str, scope: Scope | None):
        self.partial = partial
        self.scope = scope

    def key(self, completion: Completion) -> tuple[int, int, str, str]:
        """Best matches first; among them keyword arguments, the innermost
        scope's names, public, `_private`, `__special__`."""
        name = completion.name[:-1] if completion.keyword_argument else completion.name
        how = matching.match(name, self.partial)
        if how is None:
            how = matching.Match.SUBSEQUENCE
        scope = self.scope
        return matching.rank(completion.name, how, keyword_argument=completion.keyword_argument,
                             innermost=scope is not None and scope.has_name(name))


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
                 budget: float = 0.5, finder: ModuleFinder | Any = None,
                 python_version: tuple[int, int] | None = None,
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
        self.store = ModuleStore(finder, symbolinfo.CLocationCache(), stub_root=self.stdlib_stubs,
                                 model_cache=model_cache, target=target,
                                 library_roots=environment.prefixes if environment is not None else ())
        self.view = ModuleView(self.store)
        self.on_missing_module = on_missing_module
        self._missing_told: set[str] = set()
        self.resolver = Resolver(self.store, self.view, budget, on_missing=self._missing)
        # What each build read, noted by the protocol while the build is watched.
        self.reads = ReadLog()
        self.protocol = EngineProtocol(self.store, self.view, self.resolver, self.reads)
        self.engine = CInferenceEngine(self.store.cache, registry=self.protocol)
        self.builders = BuilderFactory(self.engine)
        self.call_keywords = KeywordArguments(self.resolver, self.store)
        self._top_level: tuple[float, list[str]] | None = None
        # Answers of earlier builds and, per module location, the builds that read it.
        self._results: dict[tuple[Any, ...], tuple[dict[str, tuple[str, ...]], frozenset[Location]]] = {}
        self._result_users: dict[Location, set[tuple[Any, ...]]] = {}
        self.store.when_dropped(self._forget_results)
        self._scanner: NameScanner | None = None

    @property
    def registry(self) -> ModuleStore:
        """The module store, under the name callers have always used."""
        return self.store

    def _missing(self, name: str) -> None:
        if self.on_missing_module is not None and name and name not in self._missing_told:
            self._missing_told.add(name)
            self.on_missing_module(name)

    # ---- loading ------------------------------------------------------------------

    def module_for(self, path: str, text: str | None = None) -> LoadedModule:
        """The loaded module of a file, from `text` when given (an unsaved
        buffer), else from the file (SourceError when it cannot be read)."""
        return self._module_for(RequestText.read(path, text))

    def _module_for(self, request: RequestText) -> LoadedModule:
        store = self.store
        # The store may have loaded the file itself in the meantime (an
        # import of it from another file): only a module made from this very
        # text is kept.
        module = store.by_loc.get(store.cache.GetLocation(request.path))
        if module is not None and module.key == request.key:
            return module
        return store.load_text(request.path, request.text, key=request.key)

    # ---- completions ---------------------------------------------------------------------

    def complete(self, path: str, line: int, column: int, text: str | None = None) -> list[tuple[str, tuple[str, ...]]]:
        """(name, domains) pairs at the cursor, sorted by name and filtered by
        the partial name already typed; inside a call's parentheses also the
        callee's keyword arguments (as "name=")."""
        found, _ = self._gather(RequestText.read(path, text), line, column, rich=False)
        return sorted(found.items())

    def completions(self, path: str, line: int, column: int, text: str | None = None) -> list[Completion]:
        """Like `complete`, with what an editor shows beside each name: the
        record it was filed under, its signature, its kind."""
        found, ranking = self._gather(RequestText.read(path, text), line, column, rich=True)
        return sorted(found.values(), key=ranking.key)

    def _gather(self, request: RequestText, line: int, column: int, rich: bool) -> tuple[dict[str, Any], _Ranking]:
        """The names at the cursor (`Completion`s when `rich`, else their
        domains), and how to rank them."""
        text = request.text
        point = find_completion_point(text, line, column)
        ranking = _Ranking(point.partial, None)
        if point.subscript is not None:
            return self._dict_keys(request, point, rich), _Ranking("", None)
        if point.suppressed:
            # Inside an import statement a keyword may come next (`from m |`).
            keywords = import_keywords(text[point.statement:point.start]) if point.statement < point.start else ()
            return self._keywords({}, keywords, point.partial, rich), ranking
        self.store.new_request()
        # A dangling `expr.` before the cursor is what keeps a buffer from
        # parsing (`os.` at the end of a line): the model is made from the
        # text with its dot blanked (a space, so every position stays where
        # it is), which usually parses at once and keeps the statement
        # around it (`[x.| for x in xs]` keeps its comprehension); the
        # whole `expr.` when what follows would continue the expression
        # (`x.|name(...)` in a line being edited).
        model_request = request
        if point.target is not None and not point.partial and point.import_kind is None \
                and point.offset > point.start:
            following = text[point.offset:point.offset + 1]
            if text[point.offset - 1] == "." and not (following.isidentifier() or following.isdigit()
                                                       or following in ("(", "[", "'", '"')):
                model_request = request.blanked(point.offset - 1, point.offset)
            else:
                model_request = request.blanked(point.start, point.offset)
        module = self._module_for(model_request)
        ctx = self.engine.NewContext()
        # The expression before the dot is always evaluated (within the
        # resolver's depth limits); the time budget bounds what comes after:
        # the resolution of each offered name.
        self.resolver.start_request(ctx, budget=float("inf"))
        layer = module.source
        if layer is None:
            return {}, ranking
        scope = cursor_scope(layer.model, request.lines, point.line, request.byte_column(point.line, point.column))
        found = self._names_at(request, point, module, layer, scope, ctx, ranking, rich)
        if point.call is not None:
            # The callee, like the expression before a dot, is always evaluated.
            self.resolver.start_request(ctx, budget=float("inf"))
            self._keyword_arguments(found, point.call, module, layer, scope, ctx, rich=rich)
            site = find_call_site(text, line, column)
            if site is not None:
                self._still_free(found, site, text, point.offset, module, layer, scope, line, rich)
        return self._matching(found, point.partial), ranking

    def _dict_keys(self, request: RequestText, point: CompletionPoint, rich: bool) -> dict[str, Any]:
        """Inside `d["|`: the string keys the dict bound to `d` is known to
        have (a dict display or `dict(k=...)` assigned to it, `d["k"] = v`,
        a `TypedDict` it is declared as), in the scope that binds `d`.  The
        key is inserted as it is (the quote is already there)."""
        name = point.subscript
        if name is None or not name.isidentifier():
            return {}
        self.store.new_request()
        module = self._module_for(request)
        layer = module.source
        if layer is None:
            return {}
        text = request.text
        scope = cursor_scope(layer.model, request.lines, point.line, request.byte_column(point.line, point.column))
        binding = self.resolver.expressions.lookup(name, module, layer, scope)
        found = self.call_keywords.scope_tree(module, text, binding[1]) \
            if binding is not None and binding[0] is module else None
        if found is None:
            return {}
        known = dictkeys.known_keys(found[0], found[1], name)
        keys = list(known.keys)
        if known.annotation is not None:
            ctx = self.engine.NewContext()
            self.resolver.start_request(ctx, budget=float("inf"))
            for record in self.resolver.evaluate(known.annotation.encode("utf-8", "replace"), module, layer, scope):
                definition = self.call_keywords.definition(record) if record.kind == ord("c") else None
                fields = callargs.class_fields(definition) if isinstance(definition, ast.ClassDef) else None
                keys += [field.name for field in fields or () if field.name not in keys]
        typed = point.partial.lower()
        return {key: Completion(key, ("key",)) if rich else ("key",)
                for key in keys if key.lower().startswith(typed)}

    def _names_at(self, request: RequestText, point: CompletionPoint, module: LoadedModule, layer: Layer,
                  scope: Scope, ctx: Any, ranking: _Ranking, rich: bool) -> dict[str, Any]:
        """The names that fit at the completion point, before the keyword
        arguments of a call around it."""
        found: dict[str, Any] = {}
        import_kind = point.import_kind
        if import_kind == "module":
            # `import a.b|`, `from .|`: the modules that can come there.
            for name in self._module_names(point.target, module, layer):
                found[name] = Completion(name, ("module",)) if rich else ("module",)
        elif import_kind == "name":
            # `from m import |`: m's names and its submodules.
            module_text = point.target or ""
            level = len(module_text) - len(module_text.lstrip("."))
            target = self.store.import_module(module_text[level:], level, module, layer)
            if target is None and module_text:
                self._missing(module_text)
            if target is not None:
                self.resolver.start_request(ctx)
                self._build(found, {self.resolver.module_record(target)}, ctx, module, scope, for_attrib=True,
                            rich=rich)
        elif point.target is not None:
            # flow: the target's names mean what reaches the cursor (the
            # cursor's line stands for the read; the rest is the model's text).
            start_line, start_column = _position(request.text, point.start)
            read_point = readflow.cursor_point(request.lines, scope, start_line,
                                               request.byte_column(start_line, start_column))
            with readflow.reading_at(self.resolver, read_point):
                records = self.resolver.evaluate(point.target.encode("utf-8", "replace"), module, layer, scope)
                # Hook (objects): what the evaluated objects offer as attributes.
                records = objects.completion_records(self.resolver.access, records, point.target, module, layer,
                                                     scope)
            self.resolver.start_request(ctx)
            self._build(found, records, ctx, module, scope, for_attrib=True, rich=rich)
        else:
            context = completion_context(request.text, point.statement, point.start)
            self.resolver.start_request(ctx)
            if context.names is Names.ALL:
                ranking.scope = scope if scope.kind != MODULE else None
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
        return found

    @staticmethod
    def _matching(found: dict[str, Any], partial: str) -> dict[str, Any]:
        """The names that match the partial name typed (`matching.match`)."""
        if not partial:
            return found
        match = matching.match
        return {name: value for name, value in found.items() if match(name.rstrip("="), partial) is not None}

    def _keywords(self, found: dict[str, Any], keywords: tuple[str, ...], partial: str,
                  rich: bool) -> dict[str, Any]:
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
        request = RequestText.read(path, text)
        site = find_call_site(request.text, line, column)
        if site is None:
            return []
        self.store.new_request()
        module = self._module_for(request)
        layer = module.source
        if layer is None:
            return []
        ctx = self.engine.NewContext()
        self.resolver.start_request(ctx, budget=float("inf"))
        scope = cursor_scope(layer.model, request.lines, line, request.byte_column(line, column))
        return resolve_signatures(self.resolver, self.store, site, module, layer, scope)

    def _module_names(self, prefix: str | None, module: LoadedModule, layer: Layer) -> list[str]:
        """Names that can follow `import ` (or `from `) after `prefix`: the
        top-level modules of the search path, a package's submodules, or
        (for `.`) the current package's."""
        if not prefix:
            return self._top_level_modules()
        level = len(prefix) - len(prefix.lstrip("."))
        package = self.store.import_module(prefix[level:], level, module, layer)
        if package is None:
            self._missing(prefix.rstrip("."))
            return []
        names = list(self.view.package_submodules(package))
        if not names and not package.is_package and isinstance(package.module_spec, ModuleSpec):
            # A module whose stubs make it a package (`os` and `os.path`).
            try:
                names = self.finder.submodules(package.module_spec)
            except (OSError, ValueError):
                names = []
        return names

    def _top_level_modules(self) -> list[str]:
        now = time.monotonic()
        if self._top_level is not None and now - self._top_level[0] < 5.0:
            return self._top_level[1]
        names = top_level_modules(getattr(self.finder, "search_path", None) or sys.path,
                                  getattr(self.finder, "builtin_modules", sys.builtin_module_names))
        self._top_level = (now, names)
        return names

    def _visible_from(self, module: LoadedModule, scope: Scope) -> Any:
        """The name whose scope decides which private names are visible: the
        innermost class (or the module) around the cursor."""
        name = scope.name
        parent, _, last = name.rpartition(".")
        return symbolinfo.FullyScopedName(module.loc, parent, last)

    def _scope_record(self, module: LoadedModule, scope: Scope) -> Record:
        """A record whose scope is the cursor's: iterating it without
        for_attrib walks the names visible there."""
        if scope.kind == MODULE:
            return self.resolver.module_record(module)
        parent, _, last = scope.name.rpartition(".")
        kind = b"c" if scope.kind == CLASS else b"f"
        return symbolinfo.CSingleResolvedInfo(module.loc, kind[0], b":" + kind + last.encode() + b"()", parent)

    def _build(self, found: dict[str, Any], records: set[Record], ctx: Any, module: LoadedModule, scope: Scope, *,
               for_attrib: bool, rich: bool) -> None:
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
            if known is not None and self.store.still_valid(known[1]):
                known = self._results.get(key)      # a reload on the way drops it
            else:
                known = None
            if known is not None:
                for name, domains in known[0].items():
                    found.setdefault(name, domains)
                return
        # What a rich answer shows beside each name; the builder fills them
        # only when handed them.
        fully_scoped: dict[str, Any] = {}
        resolved: dict[str, set[Record]] = {}
        incomplete: dict[str, str] = {}
        builder = self.builders.builder(for_attrib=for_attrib, include_builtins=not for_attrib,
                                        visible_from=visible_from,
                                        fully_scoped_dict=fully_scoped if rich else None,
                                        resolved_dict=resolved if rich else None,
                                        incomplete_dict=incomplete if rich else None)
        with self.reads.watching() as reads:
            builder.Build(set(records), ctx)
        result: dict[str, Any] = {}
        for name, domains in builder.GetCompletionsDict().items():
            result[name] = self._completion(name, domains, fully_scoped, resolved, incomplete) \
                if rich else tuple(sorted(domains))
        for name, value in result.items():
            found.setdefault(name, value)
        if key is not None and not reads.untracked and not self.resolver.timed_out and not ctx.fOutOfTime:
            if len(self._results) > 4096:
                self._results.clear()
                self._result_users.clear()
            touched = frozenset(reads.locs.union(record.loc for record in records))
            self._results[key] = (result, touched)
            for loc in touched:
                self._result_users.setdefault(loc, set()).add(key)

    def _forget_results(self, loc: Location) -> None:
        # A forgotten answer leaves the lists of the other modules it read
        # too: its key holds the records it was built from, and edits of a
        # buffer would otherwise pile them up there.
        for key in self._result_users.pop(loc, ()):
            known = self._results.pop(key, None)
            for other in known[1] if known is not None else ():
                users = self._result_users.get(other)
                if users is not None:
                    users.discard(key)

    def _keyword_arguments(self, found: dict[str, Any], call_text: str, module: LoadedModule, layer: Layer,
                           scope: Scope, ctx: Any, *, rich: bool) -> None:
        callees: set[Record] = set()
        for record in self.resolver.evaluate(call_text.encode("utf-8", "replace"), module, layer, scope):
            # Hook: a dataclass's or named tuple's generated constructor takes its fields.
            fields = typingforms.constructor_fields(self.resolver, record) if record.kind == ord("c") else None
            if fields is not None:
                for field in fields:
                    found[field + "="] = Completion(field + "=", (), keyword_argument=True) if rich else ()
                continue
            if record.kind == ord("c"):
                # A class is called through its __init__ (or __new__).
                for method in ("__init__", "__new__"):
                    callees.update(r for r in self.resolver.class_attribute(
                        record.loc, defined_scope(record), method, instance=False)
                        if r.kind in (ord("m"), ord("f")) and r.scope != "object")
                    if callees:
                        break
            elif record.IsDef():
                callees.add(record)
            elif record.kind == ord("I"):
                callees.update(r for r in self.resolver.attribute(record, "__call__") if r.IsDef())
        if not callees:
            return
        fully_scoped: dict[str, Any] = {}
        resolved: dict[str, set[Record]] = {}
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

    def _still_free(self, found: dict[str, Any], site: CallSite, text: str, offset: int, module: LoadedModule,
                    layer: Layer, scope: Scope, line: int, rich: bool) -> None:
        """Leaves out the keyword arguments that the arguments before the
        cursor's already bind, and adds those that only the callee's source
        tells (a lambda, a partial object, dataclass fields, forwarding)."""
        known, free = self.call_keywords.remaining(site, text, offset, module, layer, scope, line)
        for name in known.difference(free):
            found.pop(name + "=", None)
        for name in free:
            if name + "=" not in found:
                found[name + "="] = Completion(name + "=", (), keyword_argument=True) if rich else ()

    def _completion(self, name: str, domains: Iterable[str], fully_scoped: dict[str, Any],
                    resolved: dict[str, set[Record]], incomplete: dict[str, str],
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

    def warnings(self, path: str, text: str | None = None) -> list[Any]:
        """Unused imports, unused local variables and undefined names of a
        file, or of `text` (an unsaved buffer) when given: `Finding`s with
        `path` as given, 1-based `line`, 0-based `column` and `end_column`
        in characters (`end_column` None where the extent is not known),
        `code`, `message` and `name`, sorted by line and column.  A text
        that does not parse gives one `syntax-error` finding and the
        findings of its tolerant parse away from the repaired lines; a file that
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

    def scope_names(self, path: str, scope: str = "", text: str | None = None) -> Any:
        """A `CSingleScopeNameFinder` run over one scope of a file (its own
        records only): defined, used, from-future and per-kind names."""
        module = self.module_for(path, text)
        finder = self.builders.name_finder()
        iterator = self.protocol.ScopeInfoIter(self.engine, module.loc, scope, True, leaf_only=True)
        if iterator is None:
            raise KeyError(f"{path} has no scope {scope!r}")
        ctx = self.engine.NewContext()
        for info in iterator:
            if info is not None and info.key.for_scope == scope:
                finder.Find(info, False, ctx)
        return finder
