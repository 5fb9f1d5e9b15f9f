"""A module as the store holds it: its layers (source, stub, what the
running interpreter has) and what was derived from them (merged tables,
records, star chain, class orders)."""

from __future__ import annotations

from typing import Any, Protocol

from roraruva import scopeinfo

from . import freshness
from .model import ModuleModel, Scope

# A location is the canonical str a CLocationCache hands out for a path.
Location = str
# Where a class lives: (module, class scope name).
ClassRef = tuple["LoadedModule", str]
# (name table, instance name table) of one scope, merged over the layers.
Tables = tuple[dict[str, bytes], "dict[str, bytes] | None"]


class ModuleSpecLike(Protocol):
    """What the store reads of a finder's `ModuleSpec` (or a `FileSpec`)."""

    @property
    def name(self) -> str: ...
    @property
    def source(self) -> str | None: ...
    @property
    def stub(self) -> str | None: ...
    @property
    def compiled(self) -> str | None: ...
    @property
    def search_locations(self) -> Any: ...


class FileSpec:
    """What the store knows of a file that no import finds (a script
    outside the search path)."""

    def __init__(self, name: str, source: str, stub: str | None):
        self.name = name
        self.source: str | None = source
        self.stub = stub
        self.compiled: str | None = None
        self.search_locations: Any = None


class Layer:
    """One file's model inside a loaded module: its location and the marker
    its entries carry in the merged tables (empty for the module's own)."""

    __slots__ = ("model", "loc", "marker")

    def __init__(self, model: ModuleModel, loc: Location, marker: bytes):
        self.model, self.loc, self.marker = model, loc, marker


class LoadedModule:
    """A module as the store holds it."""

    __slots__ = ("name", "loc", "module_spec", "source", "stub", "live", "live_names", "key", "is_package", "tables",
                 "records", "checked", "issues", "exports", "star_modules", "mros", "submodules", "locs", "reads",
                 "name_keys", "is_library", "file_spec", "checked_at", "unconfirmed")

    def __init__(self, name: str, loc: Location, module_spec: ModuleSpecLike | None, key: tuple[Any, ...]):
        self.name = name
        self.loc = loc
        self.module_spec = module_spec
        self.source: Layer | None = None
        self.stub: Layer | None = None
        self.live: Layer | None = None
        # For a compiled module: the names the running interpreter has, per
        # scope (the module's and its classes').
        self.live_names: dict[str, frozenset[str]] | None = None
        self.key = key
        self.is_package = bool(module_spec is not None and module_spec.search_locations)
        self.tables: dict[str, Tables] = {}
        self.records: dict[tuple[str, str, bool | str], scopeinfo.CScopeInfo] = {}
        self.checked = 0
        self.issues: list[str] = []
        self.exports: frozenset[str] | None = None
        self.star_modules: list[LoadedModule] | None = None
        self.mros: dict[str, list[ClassRef]] = {}
        self.submodules: dict[str, bytes] | None = None
        self.locs: list[Location] = []         # every location the store files it under
        self.reads: set[Location] = set()      # locations of the modules its star chain or class orders read
        self.name_keys: list[tuple[str, str]] = []   # every (name, folder) key that found it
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
