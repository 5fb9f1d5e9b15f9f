"""The engine registry for real code.

A `WorkspaceRegistry` is handed to a `CInferenceEngine` (its `registry`
argument) and answers the calls the engine forwards: `ScopeInfoIter`,
`GetIsDef`, `_AddResolvedsForProperty`, `Resolve` (through the resolver)
and `_FindAllClsOrDefSingles`.  Modules are loaded lazily through the module
finder, when something first needs them, and kept by path; a module whose
file changed (size or modification time) is loaded again and its old
records, and every resolved answer that read them, are dropped.

A loaded module merges up to three layers into one name table per scope:
its source (entries as they are), its stub (every entry behind the stub's
location marker, so the is-defined rules decide what a stub-only name
means) and, for builtins and compiled modules, what the running interpreter
has that the stub lacks.
"""

from __future__ import annotations

import os
import sys
import time
from collections.abc import Callable, Sequence
from typing import Any

from roraruva import inferenceiterators, scopeinfo, symbolinfo

from . import classorder, collector, diskcache, encoder, freshness, implicit, introspect, isolated, sourcefile
from .infobytes import has_set, is_bound
from .model import CLASS, CONDITIONAL, DEF_LINE, DEF_LINE_SCOPE, FUNCTION, LAMBDA, MODULE, ModuleModel, Scope

BUILTINS_STUB = "<builtins>/builtins.pyi"

# How long a module finder's "not found" is believed before asking again.
_NEGATIVE_SECONDS = 2.0
# How often files of the interpreter's library and of the stub tree are
# checked for changes.
_LIBRARY_SECONDS = 5.0


class Layer:
    """One file's model inside a loaded module: its location and the marker
    its entries carry in the merged tables (empty for the module's own)."""

    __slots__ = ("model", "loc", "marker")

    def __init__(self, model: ModuleModel, loc: str, marker: bytes):
        self.model, self.loc, self.marker = model, loc, marker


class LoadedModule:
    """A module as the registry holds it."""

    __slots__ = ("name", "loc", "module_spec", "source", "stub", "live", "live_names", "key", "is_package", "tables",
                 "records", "checked", "issues", "exports", "star_modules", "mros", "submodules", "locs", "reads",
                 "name_keys", "is_library", "file_spec", "checked_at", "unconfirmed")

    def __init__(self, name: str, loc: str, module_spec, key: tuple):
        self.name = name
        self.loc = loc
        self.module_spec = module_spec
        self.source: Layer | None = None
        self.stub: Layer | None = None
        self.live: Layer | None = None
        # For a compiled module: the names the running interpreter has, per
        # scope (the module's and its classes').
        self.live_names: dict[str, frozenset] | None = None
        self.key = key
        self.is_package = bool(module_spec is not None and module_spec.search_locations)
        self.tables: dict[str, tuple[dict, dict | None]] = {}
        self.records: dict[tuple, object] = {}
        self.checked = 0
        self.issues: list[str] = []
        self.exports: frozenset | None = None
        self.star_modules: list[LoadedModule] | None = None
        self.mros: dict[str, list] = {}
        self.submodules: dict[str, bytes] | None = None
        self.locs: list = []             # every location the registry files it under
        self.reads: set = set()          # locations of the modules its star chain or class orders read
        self.name_keys: list = []        # every (name, folder) key that found it
        self.is_library = False          # under the interpreter's prefix or the stub tree
        self.file_spec = module_spec            # kept when a buffer replaces the file's text
        self.checked_at = 0.0
        # Files read within a timestamp tick of their change: confirmed by content when next used.
        self.unconfirmed = freshness.Unconfirmed()

    def layers(self) -> list[Layer]:
        return [layer for layer in (self.source, self.stub, self.live) if layer is not None]

    def scope(self, name: str) -> Scope | None:
        """The scope of the first layer that has it (source, then stub, then live)."""
        for layer in (self.source, self.stub, self.live):
            if layer is not None:
                scope = layer.model.scopes.get(name)
                if scope is not None:
                    return scope
        return None

    def scope_layers(self, name: str) -> list[tuple[Layer, Scope]]:
        found = []
        for layer in (self.source, self.stub, self.live):
            if layer is not None:
                scope = layer.model.scopes.get(name)
                if scope is not None:
                    found.append((layer, scope))
        return found

    def __repr__(self) -> str:
        return f"LoadedModule({self.name!r}, {self.loc!r})"


class WorkspaceRegistry:
    """Loads modules through a finder and answers the engine's calls."""

    def __init__(self, finder, loc_cache, *, stub_root: str | None = None,
                 target: tuple[tuple[int, ...], str] | None = None, model_cache=None,
                 library_roots: Sequence[str] = ()):
        self.finder = finder
        self.model_cache = model_cache
        self.cache = loc_cache
        self.target = target or (tuple(sys.version_info[:3]), sys.platform)
        self.stub_root = stub_root
        self.by_loc: dict[str, LoadedModule] = {}      # module location and stub location -> module
        self.by_name: dict[tuple[str, str], LoadedModule | float] = {}
        # Modules named by location before they were needed (a package's
        # submodules offered for completion): loaded on first use there.
        self.unloaded: dict[object, Any] = {}
        self.generation = 0        # one per request: files are checked once per request
        self.loads = 0
        self.load_seconds = 0.0    # spent loading modules, all requests together
        self.errors: list[str] = []
        self.resolver: Any = None  # set by the resolver itself
        # While a build is watched (a set): the locations of the modules its
        # records and answers came from; `untracked` when some answer could
        # not be cached.
        self.touched: set | None = None
        self.untracked = False
        self.on_drop: list = []    # callables told the location of a dropped module
        # Who read a module: modules whose star chain or class orders hold it.
        self.users: dict[object, set] = {}
        # Files under these folders (the running and the target interpreter's
        # prefixes, the stubs) are library files.
        self.library_roots = tuple(sorted({os.path.join(p, "") for p in (sys.prefix, sys.base_prefix,
                                                                          stub_root or sys.prefix,
                                                                          *library_roots)}))
        self.clock = time.monotonic
        self.isolated = isolated.IsolatedDescriber(model_cache)
        if loc_cache.fBuiltinLoc is None:
            loc_cache._ComputeBuiltinLoc()
        builtins_loc = loc_cache.fBuiltinLoc
        assert builtins_loc is not None     # computed just above
        self.builtins_loc = builtins_loc
        self.builtins_stub_loc = loc_cache.GetLocation(BUILTINS_STUB)
        self._builtins: LoadedModule | None = None

    # ---- loading ------------------------------------------------------------------

    def new_request(self) -> None:
        self.generation += 1

    def module_named(self, name: str, from_file: str | None = None) -> LoadedModule | None:
        """The module an absolute import of `name` from `from_file` finds, loaded."""
        if name == "builtins":
            return self.builtins()
        key = (name, os.path.dirname(from_file) if from_file else "")
        found = self._find(key, from_file)
        if found is None or isinstance(found, LoadedModule):
            return found
        module = self.load_spec(found)
        if module is not None:
            self.by_name[key] = module
            module.name_keys.append(key)
        return module

    def module_location(self, name: str):
        """The location of the module `name` names, without loading it: a
        package's submodules offered for completion need no more than that
        (`encodings.` offers over a hundred).  The module is loaded when
        something asks for it at that location."""
        if name == "builtins":
            return self.builtins_loc
        found = self._find((name, ""), None)
        if found is None or isinstance(found, LoadedModule):
            return found.loc if found is not None else None
        loc = self.cache.GetLocation(self._location_text(found))
        if loc not in self.by_loc:
            self.unloaded[loc] = found
        return loc

    def _find(self, key: tuple[str, str], from_file: str | None):
        """The module loaded under `key` (name, folder imported from), else
        the finder's module_spec for it; None when there is none."""
        known = self.by_name.get(key)
        if isinstance(known, LoadedModule):
            return self.fresh(known)
        if known is not None and time.monotonic() - known < _NEGATIVE_SECONDS:
            return None
        try:
            module_spec = self.finder.find(key[0], from_file)
        except (OSError, ValueError, RecursionError) as error:
            self.errors.append(f"{key[0]}: {error}")
            module_spec = None
        if module_spec is None:
            self.by_name[key] = time.monotonic()
        return module_spec

    def module_at(self, loc) -> LoadedModule | None:
        module = self.by_loc.get(loc)
        if module is None:
            module_spec = self.unloaded.pop(loc, None)
            if module_spec is not None:
                return self.load_spec(module_spec)
            # A literal's record names the builtins location before anything
            # needed builtins.
            if loc == self.builtins_loc or loc == self.builtins_stub_loc:
                return self.builtins()
            return None
        return self.fresh(module)

    def still_valid(self, locs) -> bool:
        """Whether every module an earlier answer read is still the one
        loaded (files are looked at as `fresh` does); a changed one is
        reloaded, which drops that answer."""
        by_loc = self.by_loc
        generation = self.generation
        for loc in locs:
            module = by_loc.get(loc)
            if module is None:
                if loc == self.builtins_loc or loc == self.builtins_stub_loc:
                    continue
                return False
            if module.checked != generation and self.fresh(module) is not module:
                return False
        return True

    def fresh(self, module: LoadedModule) -> LoadedModule:
        """The module, loaded again first when its files changed since.
        Files are looked at once per request; the interpreter's own library
        and the stub tree at most every few seconds."""
        if module.checked == self.generation or module.module_spec is None:
            return module
        if module.is_library:
            now = self.clock()
            if now - module.checked_at < _LIBRARY_SECONDS:
                module.checked = self.generation
                return module
            module.checked_at = now
        module.checked = self.generation
        if module.key != self.spec_key(module.module_spec) or not module.unconfirmed.confirmed():
            reloaded = self.load_spec(module.module_spec, force=True)
            if reloaded is not None:
                return reloaded
        return module

    @staticmethod
    def spec_key(module_spec) -> tuple:
        return (sourcefile.file_key(module_spec.source) if module_spec.source else None,
                sourcefile.file_key(module_spec.stub) if module_spec.stub else None)

    def load_spec(self, module_spec, force: bool = False) -> LoadedModule | None:
        start = time.perf_counter()
        try:
            with collector.paused():
                return self._load_spec(module_spec, force)
        finally:
            self.load_seconds += time.perf_counter() - start

    def _load_spec(self, module_spec, force: bool) -> LoadedModule | None:
        if module_spec.name == "builtins":
            return self.builtins()
        loc_text = self._location_text(module_spec)
        loc = self.cache.GetLocation(loc_text)
        existing = self.by_loc.get(loc)
        key = self.spec_key(module_spec)
        if existing is not None and not force and existing.key == key:
            return existing
        module = LoadedModule(module_spec.name, loc, module_spec, key)
        module.checked = self.generation
        module.checked_at = self.clock()
        module.is_library = loc_text.startswith(self.library_roots) or loc_text.startswith("<")
        if existing is not None:
            self.drop(existing)
        self.unloaded.pop(loc, None)
        self.file(module, loc)
        self.loads += 1
        if module_spec.source:
            module.source = self.layer_from_file(module, module_spec.source, loc, is_stub=module_spec.source.endswith(".pyi"))
        if module_spec.stub and module_spec.stub != module_spec.source:
            stub_loc = self.cache.GetLocation(module_spec.stub)
            module.stub = self.layer_from_file(module, module_spec.stub, stub_loc, is_stub=True,
                                               marker=b"@" + module_spec.stub.encode("utf-8", "surrogateescape") + b"\t")
            if module.stub is not None:
                self.file(module, stub_loc)
        if not module_spec.source and (module_spec.compiled or not module_spec.stub):
            known = module.stub.model if module.stub is not None else None
            if isolated.needs_isolation(module_spec.name, module_spec.compiled):
                described = self.isolated.describe(module_spec.name, module_spec.compiled, loc, known)
                if described is not None:
                    module.live = Layer(described.model, loc, b"")
                    module.live_names = dict(described.present)
            else:
                live = introspect.live_module(module_spec.name)
                if live is not None:
                    self.describe_live(module, live, loc, known)
        return module

    @staticmethod
    def _location_text(module_spec) -> str:
        """A module's location is its source file, or for a compiled module
        the extension file (one built into the interpreter has none: its
        location names it); a module known only by its stub is located where
        its source would be.  The stub is always a location of its own, so
        that the is-defined rules tell its private helpers (an `import sys`
        in the stub) from the module's names."""
        loc_text = module_spec.source
        if not loc_text:
            compiled = module_spec.compiled if isinstance(module_spec.compiled, str) else None
            if compiled and os.path.isfile(compiled):
                return compiled
            if module_spec.compiled or not module_spec.stub:
                return f"<compiled>/{module_spec.name}"
            return module_spec.stub[:-1] if module_spec.stub.endswith(".pyi") else module_spec.stub + ".py"
        if os.path.isdir(loc_text):
            return os.path.join(loc_text, "__init__.py")
        return loc_text

    def load_text(self, path: str, text: str, name: str = "", with_stub: bool = True) -> LoadedModule:
        """A module from a buffer's text (the file being edited), replacing
        whatever the registry held for that path; with its stub unless
        `with_stub` is false (a scan of the file's own names needs none)."""
        loc = self.cache.GetLocation(path)
        existing = self.by_loc.get(loc)
        module_spec = existing.file_spec if existing is not None else None
        if module_spec is None:
            module_spec = self.spec_for_path(path, name) if with_stub else _FileSpec(name, path, None)
        module = LoadedModule(module_spec.name if module_spec else name, loc, module_spec, self.text_key(text))
        module.file_spec = module_spec
        if existing is not None:
            self.drop(existing)
        module.checked = self.generation
        self.file(module, loc)
        self.loads += 1
        module.source = self.layer_from_text(module, path, text, loc, is_stub=path.endswith(".pyi"))
        if with_stub and module_spec is not None and module_spec.stub and module_spec.stub != path:
            stub_loc = self.cache.GetLocation(module_spec.stub)
            module.stub = self.layer_from_file(module, module_spec.stub, stub_loc, is_stub=True,
                                               marker=b"@" + module_spec.stub.encode("utf-8", "surrogateescape") + b"\t")
            if module.stub is not None:
                self.file(module, stub_loc)
        # A buffer is not its file: the next request checks the file again.
        module.module_spec = None
        return module

    @staticmethod
    def text_key(text: str) -> tuple:
        """The key of a module loaded from a buffer's text (a file's module
        has its files' sizes and modification times instead)."""
        return ("text", hash(text))

    def spec_for_path(self, path: str, name: str = ""):
        try:
            name = name or self.finder.module_name_for(path) or ""
        except (OSError, ValueError):
            name = ""
        module_spec = None
        if name:
            try:
                module_spec = self.finder.find(name, path)
            except (OSError, ValueError, RecursionError):
                module_spec = None
        if module_spec is None or (module_spec.source and os.path.realpath(module_spec.source) != os.path.realpath(path)):
            stub = path[:-3] + ".pyi" if path.endswith(".py") and os.path.isfile(path[:-3] + ".pyi") else None
            module_spec = _FileSpec(name or os.path.splitext(os.path.basename(path))[0], path, stub)
        return module_spec

    def layer_from_file(self, module: LoadedModule, path: str, loc, *, is_stub: bool,
                        marker: bytes = b"") -> Layer | None:
        cache = self.model_cache
        looked_at = freshness.now_ns()      # before the file is looked at: see freshness
        key = sourcefile.file_key(path)
        extra = (is_stub, module.is_package, self.target)
        digests: list[bytes | None] = []    # the digest of the file's text, once taken

        def digest() -> bytes | None:
            digests.append(freshness.file_digest(path))
            return digests[-1]

        if cache is not None and key is not None:
            model = cache.load(path, key, extra, mtime_ns=key[1], digest=digest,
                               rebuild=lambda: self._model_from_file(path, is_stub, module.is_package))
            if model is not None:
                module.issues.extend(model.issues)
                if freshness.must_confirm(key[1], looked_at):
                    module.unconfirmed.note(path, key[1], looked_at, digests[-1] if digests else digest())
                return Layer(model, loc, marker)
        try:
            text = sourcefile.read_source(path)
        except sourcefile.SourceError as error:
            module.issues.append(str(error))
            self.errors.append(str(error))
            return None
        layer = self.layer_from_text(module, path, text, loc, is_stub=is_stub, marker=marker)
        text_digest = None
        if key is not None and freshness.must_confirm(key[1], looked_at):
            text_digest = freshness.text_digest(text)
            module.unconfirmed.note(path, key[1], looked_at, text_digest)
        if cache is not None and key is not None:
            layer.model = cache.store(path, key, extra, layer.model, recorded_at_ns=looked_at, digest=text_digest)
        else:
            layer.model = diskcache.compact(layer.model)
        return layer

    def layer_from_text(self, module: LoadedModule, path: str, text: str, loc, *, is_stub: bool,
                        marker: bytes = b"") -> Layer:
        model = self._encode(path, text, is_stub, module.is_package)
        module.issues.extend(model.issues)
        return Layer(model, loc, marker)

    def _encode(self, path: str, text: str, is_stub: bool, is_package: bool) -> ModuleModel:
        from . import parsing
        tree, issues = parsing.parse(text, path)
        try:
            model = encoder.encode(tree, path, text, is_stub=is_stub, is_package=is_package, target=self.target)
        except (RecursionError, MemoryError):
            model = ModuleModel(path, is_stub=is_stub)
            model.scopes[""] = Scope("", MODULE, None, (1, 0, 1, 0))
            model.issues.append(f"{path}: nested too deeply to read completely")
        model.issues[:0] = issues
        return model

    def _model_from_file(self, path: str, is_stub: bool, is_package: bool) -> ModuleModel:
        """The file's model made again (a damaged cache entry): an empty one
        with the reason when the file cannot be read any more."""
        try:
            return self._encode(path, sourcefile.read_source(path), is_stub, is_package)
        except sourcefile.SourceError as error:
            model = ModuleModel(path, is_stub=is_stub)
            model.scopes[""] = Scope("", MODULE, None, (1, 0, 1, 0))
            model.issues.append(str(error))
            return model

    def file(self, module: LoadedModule, loc) -> None:
        self.by_loc[loc] = module
        module.locs.append(loc)

    def used_by(self, used: LoadedModule, user: LoadedModule) -> None:
        """Notes that `user`'s star chain or class orders read `used`."""
        if used is not user:
            self.users.setdefault(used.loc, set()).add(user)
            user.reads.add(used.loc)

    def describe_live(self, module: LoadedModule, live, loc, known: ModuleModel | None) -> None:
        """The layer of what the running interpreter has (and the names it
        has per scope), from the model cache when this interpreter described
        this module over this stub before."""
        cache = self.model_cache
        stub = module.stub.model.path if module.stub is not None else None
        key = (sys.hexversion, sys.platform, getattr(live, "__file__", None),
               sourcefile.file_key(stub) if stub else None)
        identity = f"<interpreter>/{module.name}"
        if cache is not None:
            model = cache.load(identity, key, ("model",),
                               rebuild=lambda: introspect.describe(live, loc, known))
            names = cache.load_value(identity, key, ("names",), dict[str, frozenset[str]])
            if model is not None and names is not None:
                module.live = Layer(model, loc, b"")
                module.live_names = names
                return
        model = introspect.describe(live, loc, known)
        names = introspect.present_names(live, known)
        module.live = Layer(model, loc, b"")
        module.live_names = names
        if cache is not None:
            cache.store(identity, key, ("model",), model)
            cache.store_value(identity, key, ("names",), names)

    def drop(self, module: LoadedModule) -> None:
        """Forgets a module's records (its file changed or a buffer replaced
        it), and what other modules derived from it."""
        for loc in module.locs:
            if self.by_loc.get(loc) is module:
                del self.by_loc[loc]
        for key in module.name_keys:
            if self.by_name.get(key) is module:
                del self.by_name[key]
        module.tables.clear()
        module.records.clear()
        # A dropped module reads nothing any more: left among the users of
        # what it read, every edit of a buffer would keep its old model alive.
        for loc in module.reads:
            users = self.users.get(loc)
            if users is not None:
                users.discard(module)
        for user in self.users.pop(module.loc, ()):
            user.star_modules = None
            user.exports = None
            user.records.clear()
            user.mros.clear()
            user.tables.clear()
        if self.resolver is not None:
            self.resolver.forget(module.loc)
        for forget in self.on_drop:
            forget(module.loc)

    def builtins(self) -> LoadedModule:
        module = self._builtins
        if module is not None:
            return module
        start = time.perf_counter()
        try:
            with collector.paused():
                return self._load_builtins()
        finally:
            self.load_seconds += time.perf_counter() - start

    def _load_builtins(self) -> LoadedModule:
        import builtins as live_builtins
        module = LoadedModule("builtins", self.builtins_loc, None, ())
        stub_path = os.path.join(self.stub_root, "builtins.pyi") if self.stub_root else None
        if stub_path and os.path.isfile(stub_path):
            marker = b"@" + BUILTINS_STUB.encode() + b"\t"
            module.stub = self.layer_from_file(module, stub_path, self.builtins_stub_loc, is_stub=True,
                                               marker=marker)
        known = module.stub.model if module.stub is not None else None
        self.describe_live(module, live_builtins, self.builtins_loc, known)
        module.is_library = True
        self.file(module, self.builtins_loc)
        self.file(module, self.builtins_stub_loc)
        self._builtins = module
        return module

    # ---- merged tables -----------------------------------------------------------------

    def tables(self, module: LoadedModule, scope_name: str) -> tuple[dict, dict | None] | None:
        """(name table, instance name table) of a scope, merged over the
        module's layers; None when no layer has the scope."""
        merged = module.tables.get(scope_name)
        if merged is not None:
            return merged
        if scope_name.endswith(DEF_LINE):
            merged = self._def_line_tables(module, scope_name)
            if merged is not None:
                module.tables[scope_name] = merged
            return merged
        found = module.scope_layers(scope_name)
        if not found:
            return None
        names: dict[str, bytes] = {}
        inst: dict[str, bytes] | None = None
        source_names = source_inst = None
        for layer, scope in found:
            is_live = layer is module.live
            table = scope.compound()
            inst_table = scope.inst_compound()
            if layer is module.source:
                source_names, source_inst = table, inst_table or {}
            elif layer is module.stub and module.live is not None and module.live_names is not None:
                # A compiled module: the running interpreter says which of
                # the stub's names exist.
                present = module.live_names.get(scope_name)
                if present is not None:
                    table = {n: ib for n, ib in table.items() if n in present}
            elif layer is module.stub and source_names is not None and source_inst is not None \
                    and not self.sees_partly(module):
                # Where the source binds everything itself, the stub only
                # types the names the source binds: names a stub alone
                # declares (other platforms' constants, typing helpers) do
                # not exist at run time.
                table = {n: ib for n, ib in table.items() if n in source_names}
                inst_table = {n: ib for n, ib in (inst_table or {}).items()
                              if n in source_inst or n in source_names}
            _merge(names, table, layer.marker, is_live, hint_only_too=is_live)
            if inst_table is not None:
                if inst is None:
                    inst = {}
                _merge(inst, inst_table, layer.marker, is_live)
        if scope_name == "" and module.live is None:
            implicit.add_missing(names, implicit.MODULE_NAMES)
            if module.is_package:
                implicit.add_missing(names, implicit.PACKAGE_NAMES)
        if module.live_names is not None:
            # A compiled module: what the running interpreter has decides.
            present = module.live_names.get(scope_name)
            if present is not None:
                names = {n: ib for n, ib in names.items() if n in present or not is_bound(ib)}
        merged = (names, inst)
        module.tables[scope_name] = merged
        return merged

    def sees_partly(self, module: LoadedModule) -> bool:
        """Whether a module's source binds names the loader cannot see: a star
        import it cannot follow, a module-level `__getattr__`, writes through
        `globals()`, or `global_enum`."""
        layer = module.source
        if layer is None:
            return True
        model = layer.model
        top = model.scopes.get("")
        if top is None or model.dynamic_globals or top.has_name("__getattr__"):
            return True
        for star in model.star_imports:
            # A conditional star import of a module that is not there (`nt`
            # on Linux) is a branch not taken.
            if not star.flags & CONDITIONAL and self.import_module(star.module, star.level, module, layer) is None:
                return True
        return False

    def implicit_record(self, module: LoadedModule, scope_name: str, as_scope: str):
        """A record of what a class has besides the names its body binds,
        iterated right after the class's own record (so that a scan of the
        class's own record sees only what its source says)."""
        key = ("<implicit>", scope_name, as_scope)
        record = module.records.get(key)
        if record is not None:
            return record
        tables = self.tables(module, scope_name)
        if tables is None:
            return None
        names = dict(tables[0])
        if module.live is None:
            in_source = module.source is not None and module.source.model.scopes.get(scope_name) is not None
            scope = module.scope(scope_name)
            added = implicit.class_names(scope, names, self.mro(module, scope_name), in_source=in_source)
        else:
            added = dict(implicit.CLASS_NAMES)
            present = module.live_names.get(scope_name) if module.live_names is not None else None
            if present is not None:
                added = {n: ib for n, ib in added.items() if n in present}
        extra = {}
        for name, entry in added.items():
            present = names.get(name)
            if present is None or not is_bound(present):
                extra[name] = entry
        # Annotated fields that the class machinery makes attributes.
        for name, ibytes in names.items():
            if ibytes is not tables[0].get(name):
                extra[name] = b":s"
        record = scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(module.loc, as_scope, ""), loc=module.loc,
                                      for_scope=as_scope, type_equivs=extra, inst_type_equivs=None)
        module.records[key] = record
        return record

    def _def_line_tables(self, module: LoadedModule, scope_name: str) -> tuple[dict, None] | None:
        """The def-line scope `f.<defline>`: the entries of f's parameters."""
        function = self.tables(module, scope_name[:-len(DEF_LINE)])
        scope = module.scope(scope_name[:-len(DEF_LINE)])
        if function is None or scope is None or scope.kind not in (FUNCTION, LAMBDA):
            return None
        names = {}
        for layer, found in module.scope_layers(scope.name):
            for name in found.param_names:
                if name in function[0]:
                    names[name] = function[0][name]
        return names, None

    def scope_kind(self, module: LoadedModule, scope_name: str) -> str | None:
        if scope_name.endswith(DEF_LINE):
            return DEF_LINE_SCOPE if self.scope_kind(module, scope_name[:-len(DEF_LINE)]) in (FUNCTION, LAMBDA) \
                else None
        scope = module.scope(scope_name)
        return scope.kind if scope is not None else None

    # ---- star imports and packages ---------------------------------------------------------

    def star_modules(self, module: LoadedModule, _seen: frozenset = frozenset()) -> list[LoadedModule]:
        """The modules `from m import *` at module level brings in, in order
        (a module reached twice, or the module itself, is left out)."""
        if module.star_modules is not None:
            return module.star_modules
        result: list[LoadedModule] = []
        module.star_modules = result        # a cycle meets an empty chain, not a loop
        seen = _seen | {module.loc}
        for layer in module.layers():
            for star in layer.model.star_imports:
                target = self.import_module(star.module, star.level, module, layer)
                if target is not None and target.loc not in seen and target not in result:
                    result.append(target)
                    self.used_by(target, module)
        return result

    def exports(self, module: LoadedModule, _depth: int = 0) -> frozenset:
        """The names `from module import *` binds: its `__all__` where it has
        one, else its public names (its own and those it star-imports)."""
        if module.exports is not None:
            return module.exports
        module.exports = frozenset()      # a cycle sees nothing more
        names: set[str] = set()
        has_all = False
        for layer in module.layers():
            model = layer.model
            if model.all_names is not None and layer is not module.live:
                has_all = True
                names.update(model.all_names)
                for ref in model.all_from:
                    target = self.import_by_binding(module, layer, ref)
                    if target is not None and _depth < 20:
                        names.update(self.exports(target, _depth + 1))
        if module.live is not None and not has_all:
            if module.module_spec is not None and isolated.needs_isolation(module.name, module.module_spec.compiled):
                declared = module.live.model.all_names      # described in a child process, with its __all__
            else:
                live = introspect.live_module(module.name) if module.name else None
                declared = getattr(live, "__all__", None) if live is not None else None
            if isinstance(declared, (list, tuple)):
                has_all = True
                names.update(n for n in declared if isinstance(n, str))
        if not has_all:
            table = self.tables(module, "")
            if table is not None:
                names.update(n for n, ib in table[0].items() if not n.startswith("_") and is_bound(ib))
            for target in self.star_modules(module):
                if _depth < 20:
                    names.update(self.exports(target, _depth + 1))
        module.exports = frozenset(names)
        return module.exports

    def package_submodules(self, module: LoadedModule) -> dict[str, bytes]:
        """A package's submodules as names: `:s`, `:i<dotted>`, `:a<dotted>`."""
        if module.submodules is not None:
            return module.submodules
        module.submodules = {}
        if not module.is_package or module.module_spec is None or not module.name:
            return module.submodules
        try:
            names = self.finder.submodules(module.module_spec)
        except (OSError, ValueError):
            names = []
        for name in names:
            short = name.rpartition(".")[2]
            dotted = (module.name + "." + short).encode()
            if short.isidentifier():
                module.submodules[short] = b":s\n:i" + dotted + b"\n:a" + dotted
        return module.submodules

    def import_module(self, text: str, level: int, module: LoadedModule, layer: Layer | None) -> LoadedModule | None:
        """The module that `from <dots><text> import ...` in `module` names."""
        from_file = layer.model.path if layer is not None else (module.module_spec.source if module.module_spec else None)
        if level:
            if from_file is None:
                return None
            try:
                name = self.finder.resolve_relative(text, level, from_file)
            except (ValueError, OSError):
                return None
            if not name:
                return None
            return self.module_named(name, from_file)
        return self.module_named(text, from_file)

    def import_by_binding(self, module: LoadedModule, layer: Layer, name: str) -> LoadedModule | None:
        """The module a module-level name that an import bound refers to (for
        `__all__` concatenations such as `_collections_abc.__all__`)."""
        entries = layer.model.scopes[""].entries_of(name.partition(".")[0]) or ()
        for entry in entries:
            if entry.startswith(b":a"):
                dotted = entry[2:].decode()
                return self.module_named(dotted, layer.model.path) if not dotted.startswith(".") else None
            if entry.startswith(b":i") and "." not in name:
                return self.module_named(entry[2:].decode().partition(".")[0], layer.model.path)
            if entry.startswith(b":F"):
                text, _, imported = entry[2:].decode().partition(" ")
                level = len(text) - len(text.lstrip("."))
                base = self.import_module(text.lstrip("."), level, module, layer)
                if base is not None and base.name:
                    return self.module_named(base.name + "." + imported, layer.model.path)
        return None

    # ---- the engine's calls --------------------------------------------------------------------

    def _record(self, module: LoadedModule, scope_name: str, for_scope: str, *, star_exports=None,
                tables=None):
        key = (scope_name, for_scope, star_exports is not None)
        record = module.records.get(key)
        if record is not None:
            return record
        if tables is None:
            tables = self.tables(module, scope_name)
            if tables is None:
                return None
        names, inst = tables
        filtered: Sequence[str] = ()
        if star_exports is not None:
            filtered = [n for n in names if n not in star_exports]
        record = scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(module.loc, for_scope, ""), loc=module.loc,
                                      for_scope=for_scope, type_equivs=names, inst_type_equivs=inst,
                                      from_import_star=star_exports is not None, filtered_out=filtered)
        module.records[key] = record
        return record

    def module_chain(self, module: LoadedModule, *, with_stars: bool = True) -> list:
        records = [self._record(module, "", "")]
        if with_stars:
            for star in self.star_modules(module):
                exports = self.exports(star)
                records.append(self._record(star, "", "", star_exports=exports))
                for inner in self.star_modules(star):
                    records.append(self._record(inner, "", "", star_exports=exports))
        submodules = self.package_submodules(module)
        if submodules:
            # A namespace package has no layer of its own: its submodules are all it offers.
            names = records[0].type_equivs if records[0] is not None else {}
            extra = {n: ib for n, ib in submodules.items() if n not in names}
            if extra:
                records.append(self._record(module, "<submodules>", "", tables=(extra, None)))
        return [r for r in records if r is not None]

    def ScopeInfoIter(self, engine, loc, scope, for_attrib, include_builtins=False, leaf_only=False, ctx=None):
        module = self.module_at(loc)
        if module is None:
            return None
        is_instance = bool(symbolinfo.IsInstanceScope(scope))
        scope_name = symbolinfo.GetClassForInstanceName(scope) if is_instance else scope
        kind = MODULE if scope_name == "" else self.scope_kind(module, scope_name)
        if kind is None:
            return None
        builtins_wanted = include_builtins
        if kind == MODULE:
            records = self.module_chain(module, with_stars=not leaf_only)
            leaf_is_class = False
        elif kind == CLASS and (for_attrib or is_instance):
            records = []
            chain = [(module, scope_name)] if leaf_only else self.mro(module, scope_name)
            for index, (owner, owner_scope) in enumerate(chain):
                as_scope = owner_scope + "()" if is_instance else owner_scope
                record = self._record(owner, owner_scope, as_scope)
                if record is not None:
                    records.append(record)
                if index == 0 and not leaf_only:
                    implicit_names = self.implicit_record(owner, owner_scope, as_scope)
                    if implicit_names is not None and implicit_names.type_equivs:
                        records.append(implicit_names)
            leaf_is_class = not is_instance
            builtins_wanted = False
        else:
            # A function, lambda or comprehension scope; without for_attrib
            # (names visible at a point inside it) also the enclosing scopes
            # that are not class bodies, the module and its star imports.
            records = [self._record(module, scope_name, scope_name)]
            leaf_is_class = False
            if not for_attrib and not leaf_only:
                parent = module.scope(scope_name[:-len(DEF_LINE)] if kind == DEF_LINE_SCOPE else scope_name)
                while parent is not None and parent.kind != MODULE:
                    if parent.kind != CLASS:
                        records.append(self._record(module, parent.name, parent.name))
                    parent = parent.parent
                records.extend(self.module_chain(module))
            records = [r for r in records if r is not None]
            if kind == CLASS:
                is_instance = False
        if builtins_wanted and module is not self.builtins():
            records.append(self._record(self.builtins(), "", ""))
        if self.touched is not None:
            self.touched.update(record.key.for_loc for record in records)
        return inferenceiterators.CScopeInfoIter(records, leaf_is_class=leaf_is_class,
                                                 leaf_is_instance=is_instance, leaf_scope=scope)

    def GetIsDef(self, engine, loc, scope, ctx):
        module = self.module_at(loc)
        if module is None or not scope:
            return False
        return self.scope_kind(module, scope) in (FUNCTION, LAMBDA, DEF_LINE_SCOPE)

    def _AddResolvedsForProperty(self, engine, resolved, single_r, ctx):
        if single_r is None or single_r.kind not in (ord("m"), ord("f")):
            return False
        module = self.module_at(single_r.loc)
        if module is None:
            return False
        scope_name = single_r.GetDefinedScopeName()
        found = module.scope_layers(scope_name)
        if not any(scope.is_property for _, scope in found):
            return False
        records, _ = self.resolver.returns(module, scope_name, ctx)
        self._note_read((module.loc, scope_name, "return"))
        resolved.update(records)
        return True

    def Resolve(self, engine, fully_scoped, ctx):
        # Most names of a warm request were resolved before: answer from the
        # resolver's cache without a round through the module.
        key = (fully_scoped.loc, fully_scoped.scope, fully_scoped.name)
        hit = self.resolver.cache.get(key)
        if hit is not None and self.still_valid(hit[2]):
            if self.touched is not None:
                self.touched.update(hit[2])
            return set(hit[0]), hit[1]
        answer = self.resolver.resolve_fully_scoped(fully_scoped, ctx)
        self._note_read(key)
        return answer

    def _note_read(self, key: tuple) -> None:
        """While a build is watched: the modules a resolver answer read, or
        that the answer could not be cached (so neither can the build's)."""
        if self.touched is not None:
            hit = self.resolver.cache.get(key)
            if hit is None:
                self.untracked = True
            else:
                self.touched.update(hit[2])

    def _FindAllClsOrDefSingles(self, loc, scope_name, kind, ctx):
        """Every definition record of the class or function at `scope_name`:
        one per `def` or `class` entry in the source and in the stub."""
        module = self.module_at(loc)
        if module is None:
            return []
        parent, _, name = scope_name.rpartition(".")
        records = []
        for layer, scope in module.scope_layers(parent):
            for entry in scope.entries_of(name) or ():
                if entry[1:2] in b"fmuc":
                    records.append(symbolinfo.CSingleResolvedInfo(layer.loc, entry[1], entry, parent))
        return records

    # ---- classes -----------------------------------------------------------------------

    def mro(self, module: LoadedModule, scope_name: str) -> list[tuple[LoadedModule, str]]:
        """The class and its bases in method-resolution order, as (module,
        class scope) pairs; `object` last.  A base that cannot be resolved is
        left out, a class that reaches itself through its bases stops there,
        and bases without a consistent order fall back to depth-first order.
        When the request's time runs out on the way, the order found so far
        is answered (and not kept)."""
        known = module.mros.get(scope_name)
        if known is not None:
            return known
        expired = self.resolver.out_of_time
        result = self._mro(module, scope_name, (), {}, expired)
        if not expired():
            module.mros[scope_name] = result
            for owner, _ in result:
                self.used_by(owner, module)
        return result

    def _mro(self, module: LoadedModule, scope_name: str, visiting: tuple, made: dict,
             expired: Callable[[], bool]) -> list[tuple[LoadedModule, str]]:
        """The order of one class, on the way down from the class asked for
        (`visiting`); `made` holds the orders made so far in this
        computation, so that a class reached along many paths is ordered
        once."""
        me = (module, scope_name)
        if me in visiting or len(visiting) > 50:
            return []
        known = module.mros.get(scope_name) or made.get(me)
        if known is not None:
            return known
        visiting = visiting + (me,)
        # Once the time is spent, the classes still to be ordered count
        # without their bases.
        bases = [] if expired() else \
            [b for b in self.resolver.class_bases(module, scope_name) if b not in visiting and b != me]
        sequences = [self._mro(b_module, b_scope, visiting, made, expired) for b_module, b_scope in bases]
        result = classorder.class_order(me, [s for s in sequences if s] + [bases], expired)
        obj = (self.builtins(), "object")
        if me != obj:
            if obj in result:
                result.remove(obj)
            result.append(obj)
        made[me] = result
        return result


class _FileSpec:
    """What the registry knows of a file that no import finds (a script
    outside the search path)."""

    def __init__(self, name: str, source: str, stub: str | None):
        self.name = name
        self.source = source
        self.stub = stub
        self.compiled = None
        self.search_locations = None


def _merge(into: dict[str, bytes], table: dict[str, bytes], marker: bytes, only_missing: bool,
           hint_only_too: bool = False) -> None:
    """Adds a layer's table.  With `only_missing` (the running interpreter's
    layer) only names the table lacks are added, and with `hint_only_too`
    also names the earlier layers only annotate (a stub's `args: tuple` on a
    compiled class is a real attribute of the class)."""
    if not into and not marker:
        into.update(table)
        return
    newline_marker = b"\n" + marker
    for name, joined in table.items():
        if marker:
            joined = marker + joined.replace(b"\n", newline_marker)
        previous = into.get(name)
        if previous is None:
            into[name] = joined
        elif not only_missing or hint_only_too and not has_set(previous):
            into[name] = previous + b"\n" + joined
