"""The module store: modules loaded lazily through the module finder when
something first needs them, kept by location, looked at again when their
files may have changed, and dropped (with everything derived from them)
when they did.

Who read a module is tracked here too: a module whose star chain or class
orders hold another is its user, and loses what it derived when that one
is dropped.  Other parts (the resolver's answers, the workspace's kept
builds) register a drop-listener through `when_dropped`."""

from __future__ import annotations

import os
import sys
import time
from collections.abc import Callable, Iterable, Sequence
from typing import TYPE_CHECKING, Any

from roraruva import symbolinfo

from . import collector, diskcache, sourcefile
from .loaded import FileSpec, Layer, LoadedModule, Location, ModuleSpecLike
from .modelloader import ModelLoader, location_text

if TYPE_CHECKING:
    from .finder import ModuleFinder

BUILTINS_STUB = "<builtins>/builtins.pyi"

# How long a module finder's "not found" is believed before asking again.
_NEGATIVE_SECONDS = 2.0
# How often files of the interpreter's library and of the stub tree are
# checked for changes.
_LIBRARY_SECONDS = 5.0


class ModuleStore:
    """Loads modules through a finder and keeps them by location."""

    def __init__(self, finder: ModuleFinder | Any, loc_cache: symbolinfo.CLocationCache, *,
                 stub_root: str | None = None, target: tuple[tuple[int, ...], str] | None = None,
                 model_cache: diskcache.ModelCache | None = None, library_roots: Sequence[str] = ()):
        self.finder = finder
        self.model_cache = model_cache
        self.cache = loc_cache
        self.target = target or (tuple(sys.version_info[:3]), sys.platform)
        self.stub_root = stub_root
        self.by_loc: dict[Location, LoadedModule] = {}      # module location and stub location -> module
        self.by_name: dict[tuple[str, str], LoadedModule | float] = {}
        # Modules named by location before they were needed (a package's
        # submodules offered for completion): loaded on first use there.
        self.unloaded: dict[Location, ModuleSpecLike] = {}
        self.generation = 0        # one per request: files are checked once per request
        self.loads = 0
        self.load_seconds = 0.0    # spent loading modules, all requests together
        self.errors: list[str] = []
        self._on_drop: list[Callable[[Location], None]] = []
        # Who read a module: modules whose star chain or class orders hold it.
        self.users: dict[Location, set[LoadedModule]] = {}
        # Files under these folders (the running and the target interpreter's
        # prefixes, the stubs) are library files.
        self.library_roots = tuple(sorted({os.path.join(p, "") for p in (sys.prefix, sys.base_prefix,
                                                                          stub_root or sys.prefix,
                                                                          *library_roots)}))
        self.clock = time.monotonic
        self.loader = ModelLoader(model_cache, self.target, self.errors)
        self.isolated = self.loader.isolated
        if loc_cache.fBuiltinLoc is None:
            loc_cache._ComputeBuiltinLoc()
        builtins_loc = loc_cache.fBuiltinLoc
        assert builtins_loc is not None     # computed just above
        self.builtins_loc = builtins_loc
        self.builtins_stub_loc = loc_cache.GetLocation(BUILTINS_STUB)
        self._builtins: LoadedModule | None = None

    def when_dropped(self, listener: Callable[[Location], None]) -> None:
        """`listener` is told the location of each module dropped, in the
        order listeners were registered."""
        self._on_drop.append(listener)

    # ---- finding ------------------------------------------------------------------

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

    def module_location(self, name: str) -> Location | None:
        """The location of the module `name` names, without loading it: a
        package's submodules offered for completion need no more than that
        (`encodings.` offers over a hundred).  The module is loaded when
        something asks for it at that location."""
        if name == "builtins":
            return self.builtins_loc
        found = self._find((name, ""), None)
        if found is None or isinstance(found, LoadedModule):
            return found.loc if found is not None else None
        loc = self.cache.GetLocation(location_text(found))
        if loc not in self.by_loc:
            self.unloaded[loc] = found
        return loc

    def _find(self, key: tuple[str, str], from_file: str | None) -> LoadedModule | ModuleSpecLike | None:
        """The module loaded under `key` (name, folder imported from), else
        the finder's module_spec for it; None when there is none."""
        known = self.by_name.get(key)
        if isinstance(known, LoadedModule):
            return self.fresh(known)
        if known is not None and time.monotonic() - known < _NEGATIVE_SECONDS:
            return None
        module_spec: ModuleSpecLike | None
        try:
            module_spec = self.finder.find(key[0], from_file)
        except (OSError, ValueError, RecursionError) as error:
            self.errors.append(f"{key[0]}: {error}")
            module_spec = None
        if module_spec is None:
            self.by_name[key] = time.monotonic()
        return module_spec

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

    def module_at(self, loc: Location) -> LoadedModule | None:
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

    # ---- freshness ------------------------------------------------------------------

    def still_valid(self, locs: Iterable[Location]) -> bool:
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
    def spec_key(module_spec: ModuleSpecLike) -> tuple[Any, ...]:
        return (sourcefile.file_key(module_spec.source) if module_spec.source else None,
                sourcefile.file_key(module_spec.stub) if module_spec.stub else None)

    @staticmethod
    def text_key(text: str) -> tuple[str, int]:
        """The key of a module loaded from a buffer's text (a file's module
        has its files' sizes and modification times instead)."""
        return ("text", hash(text))

    # ---- loading ------------------------------------------------------------------

    def load_spec(self, module_spec: ModuleSpecLike, force: bool = False) -> LoadedModule | None:
        start = time.perf_counter()
        try:
            with collector.paused():
                return self._load_spec(module_spec, force)
        finally:
            self.load_seconds += time.perf_counter() - start

    def _load_spec(self, module_spec: ModuleSpecLike, force: bool) -> LoadedModule | None:
        if module_spec.name == "builtins":
            return self.builtins()
        loc_text = location_text(module_spec)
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
        loader = self.loader
        if module_spec.source:
            module.source = loader.layer_from_file(module, module_spec.source, loc,
                                                   is_stub=module_spec.source.endswith(".pyi"))
        if module_spec.stub and module_spec.stub != module_spec.source:
            self._add_stub(module, module_spec.stub)
        if not module_spec.source and (module_spec.compiled or not module_spec.stub):
            loader.describe_compiled(module, module_spec, loc)
        return module

    def _add_stub(self, module: LoadedModule, stub: str) -> None:
        stub_loc = self.cache.GetLocation(stub)
        module.stub = self.loader.stub_layer(module, stub, stub_loc)
        if module.stub is not None:
            self.file(module, stub_loc)

    def load_text(self, path: str, text: str, name: str = "", with_stub: bool = True,
                  key: tuple[Any, ...] | None = None) -> LoadedModule:
        """A module from a buffer's text (the file being edited), replacing
        whatever the store held for that path; with its stub unless
        `with_stub` is false (a scan of the file's own names needs none).
        `key` is the text's `text_key` when the caller has it already."""
        loc = self.cache.GetLocation(path)
        existing = self.by_loc.get(loc)
        module_spec = existing.file_spec if existing is not None else None
        if module_spec is None:
            module_spec = self.spec_for_path(path, name) if with_stub else FileSpec(name, path, None)
        module = LoadedModule(module_spec.name if module_spec else name, loc, module_spec,
                              key if key is not None else self.text_key(text))
        module.file_spec = module_spec
        if existing is not None:
            self.drop(existing)
        module.checked = self.generation
        self.file(module, loc)
        self.loads += 1
        module.source = self.loader.layer_from_text(module, path, text, loc, is_stub=path.endswith(".pyi"))
        if with_stub and module_spec is not None and module_spec.stub and module_spec.stub != path:
            self._add_stub(module, module_spec.stub)
        # A buffer is not its file: the next request checks the file again.
        module.module_spec = None
        return module

    def spec_for_path(self, path: str, name: str = "") -> ModuleSpecLike:
        try:
            name = name or self.finder.module_name_for(path) or ""
        except (OSError, ValueError):
            name = ""
        module_spec: ModuleSpecLike | None = None
        if name:
            try:
                module_spec = self.finder.find(name, path)
            except (OSError, ValueError, RecursionError):
                module_spec = None
        if module_spec is None or (module_spec.source and os.path.realpath(module_spec.source) != os.path.realpath(path)):
            stub = path[:-3] + ".pyi" if path.endswith(".py") and os.path.isfile(path[:-3] + ".pyi") else None
            module_spec = FileSpec(name or os.path.splitext(os.path.basename(path))[0], path, stub)
        return module_spec

    def file(self, module: LoadedModule, loc: Location) -> None:
        self.by_loc[loc] = module
        module.locs.append(loc)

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
            module.stub = self.loader.layer_from_file(module, stub_path, self.builtins_stub_loc, is_stub=True,
                                                      marker=marker)
        known = module.stub.model if module.stub is not None else None
        self.loader.describe_live(module, live_builtins, self.builtins_loc, known)
        module.is_library = True
        self.file(module, self.builtins_loc)
        self.file(module, self.builtins_stub_loc)
        self._builtins = module
        return module

    # ---- dependencies and invalidation ------------------------------------------------------

    def used_by(self, used: LoadedModule, user: LoadedModule) -> None:
        """Notes that `user`'s star chain or class orders read `used`."""
        if used is not user:
            self.users.setdefault(used.loc, set()).add(user)
            user.reads.add(used.loc)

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
        for forget in self._on_drop:
            forget(module.loc)
