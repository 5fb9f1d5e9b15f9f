"""The data model the encoder fills: one `ModuleModel` per file, one `Scope`
per scope of it.

A scope keeps, per name, the list of its info-bytes entries (each one
`b":" + kind + payload`, in source order) and, in a side table parallel to
that list, where each entry comes from: a `(line, column, flags)` triple
(line 1-based, column a 0-based UTF-8 byte offset as `ast` gives it).  The
flags say what made the entry, so that a code-warning scanner can tell an
unpacked local from a plain one, an import guarded by `except ImportError`
from a plain one, a load inside a string annotation from a real one, and so
on, without walking the tree again.

Nothing here knows about `ast`; the encoder fills the model, the registry
turns its tables into the engine's records.
"""

from __future__ import annotations

import array
import enum
from collections.abc import Callable

# ---- what made an entry (flags of a site) ------------------------------------


class SiteFlag(enum.IntFlag):
    """What made an entry; a site's third field holds a set of these.

    Sites are packed into 32-bit integers and the model cache writes its
    records with `marshal` (which takes no subclass of int): a flag read
    back from a site is a plain int; `SiteFlag(flags)` names its bits."""

    UNPACKED = 1             # a target of tuple or list unpacking (or a starred target)
    AUGMENTED = 2            # `x += v`: both the load and the binding
    DELETED = 4              # `del x`
    STRING_ANNOTATION = 8    # a load inside an annotation written as a string
    ANNOTATION = 16          # a load inside an annotation (string or not)
    GUARDED_IMPORT = 32      # an import inside `try:` whose handlers catch ImportError
    CONDITIONAL = 64         # a binding under `if`, `while`, `for`, `try` or `match`
    LOOP_TARGET = 128        # bound by `for` (or a comprehension's `for`)
    WITH_TARGET = 256        # bound by `with ... as`
    EXCEPT_TARGET = 512      # bound by `except E as x`
    PARAMETER = 1024         # a parameter of a function or lambda
    DECLARATION = 2048       # `global x` / `nonlocal x`
    DEFINITION = 4096        # `def`, `class` or an import: the entries that say what a binding is
    IN_ALL = 8192            # a string in `__all__` (recorded in ModuleModel.all_sites)
    WALRUS = 16384           # `(x := v)`
    NAME_ERROR_GUARDED = 32768   # a load inside `try:` whose handlers catch NameError
    VIA_DECLARATION = 65536  # a binding made where the name is declared global or nonlocal,
                             # as recorded in the scope that owns the name
    PATTERN = 131072         # bound by a `match` pattern (a capture, a star or a mapping's rest)
    BRANCH = 262144          # under `if` or `while` (a narrower CONDITIONAL)


UNPACKED = SiteFlag.UNPACKED
AUGMENTED = SiteFlag.AUGMENTED
DELETED = SiteFlag.DELETED
STRING_ANNOTATION = SiteFlag.STRING_ANNOTATION
ANNOTATION = SiteFlag.ANNOTATION
GUARDED_IMPORT = SiteFlag.GUARDED_IMPORT
CONDITIONAL = SiteFlag.CONDITIONAL
LOOP_TARGET = SiteFlag.LOOP_TARGET
WITH_TARGET = SiteFlag.WITH_TARGET
EXCEPT_TARGET = SiteFlag.EXCEPT_TARGET
PARAMETER = SiteFlag.PARAMETER
DECLARATION = SiteFlag.DECLARATION
DEFINITION = SiteFlag.DEFINITION
IN_ALL = SiteFlag.IN_ALL
WALRUS = SiteFlag.WALRUS
NAME_ERROR_GUARDED = SiteFlag.NAME_ERROR_GUARDED
VIA_DECLARATION = SiteFlag.VIA_DECLARATION
PATTERN = SiteFlag.PATTERN
BRANCH = SiteFlag.BRANCH


class ScopeKind(enum.StrEnum):
    """What kind of scope a `Scope` is.  A str: it compares, hashes and
    formats as its value; stored as the plain value (`marshal` takes no
    subclass of str) and made a member again when read back."""

    MODULE = "module"
    CLASS = "class"
    FUNCTION = "function"
    LAMBDA = "lambda"
    COMPREHENSION = "comprehension"
    DEF_LINE_SCOPE = "defline"      # a function's def line: its parameters, made by the registry


MODULE = ScopeKind.MODULE
CLASS = ScopeKind.CLASS
FUNCTION = ScopeKind.FUNCTION
LAMBDA = ScopeKind.LAMBDA
COMPREHENSION = ScopeKind.COMPREHENSION
DEF_LINE_SCOPE = ScopeKind.DEF_LINE_SCOPE
DEF_LINE = ".<defline>"        # the ending of a def-line scope's name

Site = tuple[int, int, int]  # (line, column, flags)
# What `Scope.pack()` gives: (table, sites, instance table, instance sites).
Packed = tuple[dict[str, bytes], bytes, dict[str, bytes] | None, bytes | None]
_NOT_PACKED: Packed = ({}, b"", None, None)     # never read: the tables are there


def _pack_sites(sites: dict[str, list[Site]], entries: dict[str, list[bytes]]) -> bytes:
    flat = array.array("i")
    for name in entries:
        for site in sites[name]:
            flat.extend(site)
    return flat.tobytes()


def _unpack_table(table: dict[str, bytes], packed_sites: bytes) -> tuple[dict[str, list[bytes]], dict[str, list[Site]]]:
    flat = array.array("i")
    flat.frombytes(packed_sites)
    entries: dict[str, list[bytes]] = {}
    sites: dict[str, list[Site]] = {}
    index = 0
    for name, compound in table.items():
        items = compound.split(b"\n")
        entries[name] = items
        count = len(items)
        sites[name] = [(flat[i], flat[i + 1], flat[i + 2]) for i in range(index, index + 3 * count, 3)]
        index += 3 * count
    return entries, sites


class Scope:
    """One scope of a module: its name tables and what kind of scope it is.

    `entries[name]` and `sites[name]` are parallel lists; `inst_entries` and
    `inst_sites` hold the names assigned on instances (`self.x = v` in any
    method), for class scopes only.
    """

    __slots__ = ("name", "kind", "parent", "spans", "_entries", "_sites", "_inst_entries", "_inst_sites",
                 "_packed", "bases", "metaclass", "decorators", "first_param", "param_names", "is_staticmethod",
                 "is_classmethod", "is_property", "is_generator", "is_async", "uses_locals",
                 "declared", "children")

    def __init__(self, name: str, kind: ScopeKind, parent: Scope | None,
                 span: tuple[int, int, int, int] = (0, 0, 0, 0)) -> None:
        self.name = name                  # scope name: "", "C", "C.m", "f.<lambda@3,4>"
        self.kind = kind
        self.parent = parent
        # (line, col, end_line, end_col) of each defining node (a name defined
        # twice in one scope has one scope with two spans)
        self.spans = [span]
        self._entries: dict[str, list[bytes]] | None = {}
        self._sites: dict[str, list[Site]] | None = {}
        self._inst_entries: dict[str, list[bytes]] | None = {} if kind == CLASS else None
        self._inst_sites: dict[str, list[Site]] | None = {} if kind == CLASS else None
        # Read back from the model cache: (table, sites, instance table,
        # instance sites) with compound info bytes per name and the sites
        # packed; unpacked into lists only when a caller asks for them.
        # Read only while the tables are None.
        self._packed = _NOT_PACKED
        self.bases: list[str] = []        # classes: base expressions as source text
        self.metaclass: str | None = None # classes: the metaclass keyword's text
        self.decorators: list[str] = []   # functions and classes: decorator texts
        self.first_param: str | None = None   # methods: the instance (or class) parameter
        self.param_names: list[str] = []
        self.is_staticmethod = False
        self.is_classmethod = False
        self.is_property = False
        self.is_generator = False
        self.is_async = False
        self.uses_locals = False          # calls `locals()`
        self.declared: dict[str, str] = {}    # name -> "global" or "nonlocal"
        self.children: list[Scope] = []

    # ---- the name tables ------------------------------------------------------

    @property
    def entries(self) -> dict[str, list[bytes]]:
        entries = self._entries
        return entries if entries is not None else self._unpack()[0]

    @property
    def sites(self) -> dict[str, list[Site]]:
        sites = self._sites
        return sites if sites is not None else self._unpack()[1]

    @property
    def inst_entries(self) -> dict[str, list[bytes]] | None:
        return self._inst_entries if self._entries is not None else self._unpack()[2]

    @property
    def inst_sites(self) -> dict[str, list[Site]] | None:
        return self._inst_sites if self._entries is not None else self._unpack()[3]

    def entries_of(self, name: str) -> list[bytes] | None:
        """One name's entries, without unpacking the whole table."""
        if self._entries is not None:
            return self._entries.get(name)
        compound = self._packed[0].get(name)
        return compound.split(b"\n") if compound is not None else None

    def inst_entries_of(self, name: str) -> list[bytes] | None:
        if self._entries is not None:
            return self._inst_entries.get(name) if self._inst_entries is not None else None
        table = self._packed[2]
        compound = table.get(name) if table is not None else None
        return compound.split(b"\n") if compound is not None else None

    def has_name(self, name: str) -> bool:
        entries = self._entries
        return name in entries if entries is not None else name in self._packed[0]

    def add(self, name: str, entry: bytes, site: Site) -> None:
        table, sites = self._entries, self._sites
        if table is None or sites is None:      # read back packed
            table, sites = self.entries, self.sites
        entries = table.get(name)
        if entries is None:
            table[name] = [entry]
            sites[name] = [site]
        else:
            entries.append(entry)
            sites[name].append(site)

    def add_instance(self, name: str, entry: bytes, site: Site) -> None:
        table, sites = self.inst_entries, self.inst_sites
        if table is None or sites is None:
            raise ValueError(f"scope {self.name!r} is no class: its instances have no names of their own")
        entries = table.get(name)
        if entries is None:
            table[name] = [entry]
            sites[name] = [site]
        else:
            entries.append(entry)
            sites[name].append(site)

    def compound(self) -> dict[str, bytes]:
        """Compound info bytes per name; the packed table itself when there is
        one (do not change it)."""
        if self._entries is None:
            return self._packed[0]
        return {name: b"\n".join(entries) for name, entries in self._entries.items()}

    def inst_compound(self) -> dict[str, bytes] | None:
        if self._entries is None:
            return self._packed[2]
        if self._inst_entries is None:
            return None
        return {name: b"\n".join(entries) for name, entries in self._inst_entries.items()}

    def pack(self) -> Packed:
        """(table, sites, instance table, instance sites): compound info bytes
        per name and every site as three 32-bit integers, in table order."""
        if self._entries is None or self._sites is None:
            return self._packed
        inst_entries, inst_sites = self._inst_entries, self._inst_sites
        return (self.compound(), _pack_sites(self._sites, self._entries), self.inst_compound(),
                _pack_sites(inst_sites, inst_entries) if inst_entries is not None and inst_sites is not None
                else None)

    def set_packed(self, packed: Packed) -> None:
        self._packed = packed
        self._entries = self._sites = self._inst_entries = self._inst_sites = None

    def _unpack(self) -> tuple[dict[str, list[bytes]], dict[str, list[Site]],
                               dict[str, list[bytes]] | None, dict[str, list[Site]] | None]:
        """Unpacks the tables read back packed; returns them."""
        table, packed_sites, inst_table, packed_inst_sites = self._packed
        self._entries, self._sites = entries, sites = _unpack_table(table, packed_sites)
        if inst_table is not None and packed_inst_sites is not None:
            self._inst_entries, self._inst_sites = _unpack_table(inst_table, packed_inst_sites)
        else:
            self._inst_entries = self._inst_sites = None
        return entries, sites, self._inst_entries, self._inst_sites

    def contains(self, line: int, col: int) -> bool:
        """Whether a cursor at (line, col) is inside one of the scope's
        definitions: from where it starts to the end of its last line (text
        typed after the last statement of a body still belongs to it)."""
        position = (line, col)
        return any((l, c) <= position and line <= el for l, c, el, ec in self.spans)

    def __repr__(self) -> str:
        return f"Scope({self.name!r}, {self.kind})"


class StarImport:
    """`from module import *` at module level."""

    __slots__ = ("module", "level", "line", "col", "flags")

    def __init__(self, module: str, level: int, line: int, col: int, flags: int) -> None:
        self.module, self.level, self.line, self.col, self.flags = module, level, line, col, flags

    @property
    def text(self) -> str:
        return "." * self.level + self.module

    def __repr__(self) -> str:
        return f"StarImport({self.text!r}, line {self.line})"


class ModuleModel:
    """What one file defines: its scopes by scope name, star imports, `__all__`."""

    __slots__ = ("path", "is_stub", "is_package", "scopes", "star_imports", "all_names", "all_sites",
                 "all_from", "all_dynamic", "dynamic_globals", "dels", "handlers", "issues")

    def __init__(self, path: str, is_stub: bool = False, is_package: bool = False) -> None:
        self.path = path
        self.is_stub = is_stub
        self.is_package = is_package
        self.scopes: dict[str, Scope] = {}
        self.star_imports: list[StarImport] = []
        self.all_names: list[str] | None = None    # None: the module sets no __all__
        self.all_sites: list[Site] = []            # parallel to all_names
        self.all_from: list[str] = []              # names whose `__all__` is concatenated in
        self.all_dynamic = False                   # some form of __all__ could not be read
        # The module binds names the walk cannot see: writes through
        # `globals()`, `@enum.global_enum`.
        self.dynamic_globals = False
        # Every `del name`: (scope name, name, line, column, flags), in source order.
        self.dels: list[tuple[str, str, int, int, int]] = []
        # Every `except ... as name`: (scope name, name, line, column, end
        # line, end column) of the handler, in source order.
        self.handlers: list[tuple[str, str, int, int, int, int]] = []
        self.issues: list[str] = []                # what the parse or the walk could not take

    def innermost(self, holds: Callable[[Scope], bool]) -> Scope:
        """The scope reached from the module's by going down, level by
        level, into the first child for which `holds(child)` is true; the
        module scope when no child of it holds."""
        scopes = self.scopes
        if len(scopes) > 1:
            # A model read back from the cache makes a scope, and files it
            # among its parent's children, on first access: all of them
            # before the walk.
            scopes.values()
        scope = scopes[""]
        while True:
            for child in scope.children:
                if holds(child):
                    scope = child
                    break
            else:
                return scope

    def scope_at(self, line: int, col: int) -> Scope:
        """The innermost function, lambda, class or comprehension scope whose
        node spans (line, col); the module scope when none does."""
        return self.innermost(lambda scope: scope.contains(line, col))

    def __repr__(self) -> str:
        return f"ModuleModel({self.path!r}, {len(self.scopes)} scopes)"
