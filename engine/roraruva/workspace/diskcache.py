"""Models kept on disk between processes.

Parsing and encoding a large library module costs milliseconds; reading
back its model costs far less.  A model is stored under a key made of the
file's path, size and modification time, whether it was read as a stub,
the target interpreter and the model format, so a changed file (or a
changed encoder) is simply a miss.  Values are plain tuples, lists and
dictionaries written with `marshal`.

Nothing read back is used before it is checked: an entry is a header
(magic, format number, checksum of the rest), then the record (identity,
when the file was looked at, the digest of its text, the value); the
checksum is checked before anything is unmarshalled, the value's shape
(`shapes`, against the layout below) before it is used, and each scope's
blob when it is first read.  Whatever fails is a miss and the entry is
removed; a scope blob that fails turns its whole model into one made again
from the source.  A model recorded within a timestamp tick of its file's
change is confirmed by content before it is used (`freshness`).

The folders are private (`safefiles`): made with mode 0700; one that is not
the user's or that group or others can write to is not used, which is said
once per process through this module's logger.  A cache that cannot be
read or written is otherwise ignored.
"""

from __future__ import annotations

import array
import hashlib
import logging
import marshal
import os
import struct
import sys
import types
import zlib
from collections.abc import Callable, Iterator
from typing import Any

from . import collector, freshness, safefiles, shapes
from .model import CLASS, COMPREHENSION, FUNCTION, LAMBDA, MODULE, ModuleModel, Scope, ScopeKind, StarImport

__all__ = ["FORMAT", "LAYOUT_DIGEST", "LazyScopes", "ModelCache", "compact", "default_directory", "layout"]

log = logging.getLogger(__name__)

# Bump whenever the encoder writes different entries for the same source,
# and whenever the layout below changes; LAYOUT_DIGEST is the digest of
# `layout()` this number was given for (a test checks the pair).
FORMAT = 22
LAYOUT_DIGEST = "3a1a13da22f02ee1"

_SCOPE_FLAGS = ("is_staticmethod", "is_classmethod", "is_property", "is_generator", "is_async", "uses_locals")
_KINDS = frozenset((MODULE, CLASS, FUNCTION, LAMBDA, COMPREHENSION))

# What `_freeze` writes: the module's record, with each scope a marshal
# blob of the scope's record.  `packed` is `Scope.pack()`: compound info
# bytes per name, and three 32-bit integers per entry for the sites.
_MODEL_FIELDS: tuple[tuple[str, object], ...] = (
    ("path", str),
    ("is_stub", bool),
    ("is_package", bool),
    ("scopes", dict[str, bytes]),
    ("star_imports", list[tuple[str, int, int, int, int]]),
    ("all_names", list[str] | None),
    ("all_sites", list[tuple[int, int, int]]),
    ("all_from", list[str]),
    ("all_dynamic", bool),
    ("dynamic_globals", bool),
    ("dels", list[tuple[str, str, int, int, int]]),
    ("handlers", list[tuple[str, str, int, int, int, int]]),
    ("issues", list[str]),
)
_SCOPE_FIELDS: tuple[tuple[str, object], ...] = (
    ("kind", str),
    ("parent", str | None),
    ("spans", list[tuple[int, int, int, int]]),
    ("packed", tuple[dict[str, bytes], bytes, dict[str, bytes] | None, bytes | None]),
    ("bases", list[str]),
    ("metaclass", str | None),
    ("decorators", list[str]),
    ("first_param", str | None),
    ("param_names", list[str]),
    ("flags", int),
    ("declared", dict[str, str]),
)
# An entry's record: identity, when the file was looked at (0: unknown),
# the digest of its text (None: not taken), the value.
_ENTRY_FIELDS: tuple[tuple[str, object], ...] = (
    ("identity", str),
    ("recorded_at_ns", int),
    ("digest", bytes | None),
    ("value", object),
)


def _record_shape(fields: tuple[tuple[str, object], ...]) -> object:
    return types.GenericAlias(tuple, tuple(shape for _, shape in fields))


_MODEL_SHAPE = _record_shape(_MODEL_FIELDS)
_SCOPE_SHAPE = _record_shape(_SCOPE_FIELDS)
_ENTRY_SHAPE = _record_shape(_ENTRY_FIELDS)
_SITE_BYTES = 3 * array.array("i").itemsize

_MAGIC = b"RRVC"
_HEADER = struct.Struct("<4sII")        # magic, FORMAT, CRC-32 of the record's bytes


def layout() -> str:
    """The layout of an entry in one canonical text: the records' field
    names and shapes, and the scope flags' bits."""
    lines = [f"{record}.{name}: {shapes.describe(shape)}"
             for record, fields in (("entry", _ENTRY_FIELDS), ("model", _MODEL_FIELDS), ("scope", _SCOPE_FIELDS))
             for name, shape in fields]
    lines.append("scope.flags bits: " + " ".join(_SCOPE_FLAGS))
    lines.append(f"header: {_MAGIC!r} {_HEADER.format} crc32")
    return "\n".join(lines)


def layout_digest() -> str:
    return hashlib.blake2b(layout().encode(), digest_size=8).hexdigest()


def default_directory() -> str:
    """Where models are kept unless a caller says otherwise:
    `$RORARUVA_CACHE_DIR`, else a folder per interpreter version in the
    user's cache folder (`$XDG_CACHE_HOME`, else `~/.cache`)."""
    chosen = os.environ.get("RORARUVA_CACHE_DIR")
    if chosen:
        return chosen
    root = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(root, "roraruva", f"models-{sys.version_info[0]}{sys.version_info[1]}")


def compact(model: ModuleModel) -> ModuleModel:
    """The model in the form a cache reads back: each scope a marshal blob,
    made into a `Scope` on first use.  A fresh model's lists per name are
    hundreds of thousands of objects once a library is loaded, which the
    cyclic collector walks again and again; the blobs are a few per module."""
    return _thaw(_freeze(model), checked=False)


# Folders found unusable and already reported, once per process.
_reported: set[str] = set()


def _report(reason: str) -> None:
    if reason not in _reported:
        _reported.add(reason)
        log.warning("model cache folder not used: %s; working without the cache (set RORARUVA_CACHE_DIR "
                    "to use a folder of your own)", reason)


class ModelCache:
    """Stores and fetches encoded models by file identity."""

    def __init__(self, directory: str):
        self.directory = directory
        self.hits = 0
        self.misses = 0
        # Folders looked at (the cache's own, then each subfolder on first
        # use): whether they can be used.
        self._usable: dict[str, bool] = {}

    def _path(self, identity: str) -> str:
        # The file name only spreads the entries; the identity stored inside
        # decides whether an entry is the one asked for.
        digest = f"{zlib.crc32(identity.encode('utf-8', 'surrogateescape')):08x}"
        name = os.path.basename(identity.partition(chr(0))[0]).replace(".", "_")[:40]
        return os.path.join(self.directory, digest[:2], f"{name}-{digest}")

    @staticmethod
    def _identity(path: str, key: tuple[Any, ...], extra: tuple[Any, ...]) -> str:
        return f"{path}\0{FORMAT}\0{key!r}\0{extra!r}"

    def _folder_usable(self, folder: str) -> bool:
        """Whether entries can be kept in `folder` (the cache's folder must
        be usable first); made private when missing, looked at once."""
        if folder != self.directory and not self._folder_usable(self.directory):
            return False
        usable = self._usable.get(folder)
        if usable is None:
            try:
                reason = safefiles.private_directory(folder, follow_links=folder == self.directory)
            except OSError:
                reason, usable = None, False        # cannot be made: ignored, as a cache that cannot be written
            else:
                usable = reason is None
            if reason is not None:
                _report(reason)
            self._usable[folder] = usable
        return usable

    # ---- entries ----------------------------------------------------------------------

    def _read(self, identity: str) -> tuple[int, bytes | None, Any] | None:
        """(recorded_at_ns, digest, value) of the entry of `identity`; None
        when there is none, or it is damaged (then it is removed)."""
        target = self._path(identity)
        if not self._folder_usable(os.path.dirname(target)):
            return None
        data = safefiles.read_own_file(target)
        if data is None:
            return None
        record = _unpack(data)
        if record is None:
            self._drop(target)
            return None
        stored_identity, recorded_at_ns, digest, value = record
        if stored_identity != identity:
            return None         # another file's entry under the same name: replaced when this one is stored
        return recorded_at_ns, digest, value

    def _write(self, identity: str, value: Any, recorded_at_ns: int = 0, digest: bytes | None = None) -> None:
        target = self._path(identity)
        folder = os.path.dirname(target)
        if not self._folder_usable(folder):
            return
        try:
            record = marshal.dumps((identity, recorded_at_ns, digest, value))
        except ValueError:
            return
        checksum = zlib.crc32(record)
        try:
            safefiles.write_atomically(folder, os.path.basename(target),
                                       _HEADER.pack(_MAGIC, FORMAT, checksum) + record)
        except OSError:
            pass

    def _drop(self, target: str) -> None:
        try:
            os.unlink(target)
        except OSError:
            pass

    # ---- models -----------------------------------------------------------------------

    def load(self, path: str, key: tuple[Any, ...], extra: tuple[Any, ...], *, mtime_ns: int | None = None,
             digest: Callable[[], bytes | None] | None = None,
             rebuild: Callable[[], ModuleModel] | None = None) -> ModuleModel | None:
        """The model stored under (path, key, extra), or None.

        With `mtime_ns` (the file's modification time) a model recorded
        within a timestamp tick of it is used only when `digest()` (the
        digest of the file's text now) is the one stored with it.  A scope
        found damaged when it is first read makes the model again with
        `rebuild()` (an empty model without one): the caller sees the
        answer it would have had without the cache."""
        identity = self._identity(path, key, extra + ("model",))
        with collector.paused():
            found = self._read(identity)
            model = None
            if found is not None and self._confirmed(identity, found, mtime_ns, digest):
                data = found[2]
                if shapes.conforms(data, _MODEL_SHAPE) and "" in data[3]:
                    model = _thaw(data, self._repair(identity, rebuild))
                else:
                    self._drop(self._path(identity))
        if model is None:
            self.misses += 1
            return None
        self.hits += 1
        return model

    def _confirmed(self, identity: str, found: tuple[int, bytes | None, Any], mtime_ns: int | None,
                   digest: Callable[[], bytes | None] | None) -> bool:
        """Whether a model read back may be used (see `freshness`); one
        confirmed outside the tick is stored again as trusted."""
        recorded_at_ns, stored_digest, value = found
        if mtime_ns is None or not freshness.must_confirm(mtime_ns, recorded_at_ns):
            return True
        looked_at = freshness.now_ns()
        if stored_digest is None or digest is None or digest() != stored_digest:
            self._drop(self._path(identity))
            return False
        if not freshness.must_confirm(mtime_ns, looked_at):
            self._write(identity, value, looked_at, stored_digest)
        return True

    def _repair(self, identity: str, rebuild: Callable[[], ModuleModel] | None) -> Callable[[], tuple[Any, ...]]:
        def repair() -> tuple[Any, ...]:
            self._drop(self._path(identity))
            log.debug("damaged model cache entry dropped: %s", self._path(identity))
            return _freeze(rebuild() if rebuild is not None else _empty_model(identity.partition("\0")[0]))
        return repair

    def store(self, path: str, key: tuple[Any, ...], extra: tuple[Any, ...], model: ModuleModel, *,
              recorded_at_ns: int = 0, digest: bytes | None = None) -> ModuleModel:
        """Stores a model; answers it compacted (see `compact`), from the
        blobs just written, as a later `load` would.  `recorded_at_ns` is
        when the file was looked at, before it was read (0: unknown, so a
        `load` given a modification time must confirm it), `digest` that of
        the text the model was made from."""
        frozen = _freeze(model)
        self._write(self._identity(path, key, extra + ("model",)), frozen, recorded_at_ns, digest)
        return _thaw(frozen, checked=False)

    # ---- plain values -----------------------------------------------------------------

    def load_value(self, path: str, key: tuple[Any, ...], extra: tuple[Any, ...], shape: object = object) -> Any:
        """A plain value (what `marshal` writes) stored with `store_value`,
        or None; None too when it does not have `shape` (see `shapes`)."""
        found = self._read(self._identity(path, key, extra + ("value",)))
        if found is None:
            return None
        if not shapes.conforms(found[2], shape):
            self._drop(self._path(self._identity(path, key, extra + ("value",))))
            return None
        return found[2]

    def store_value(self, path: str, key: tuple[Any, ...], extra: tuple[Any, ...], value: object) -> None:
        self._write(self._identity(path, key, extra + ("value",)), value)


def _unpack(data: bytes) -> tuple[str, int, bytes | None, Any] | None:
    """The record of an entry's bytes; None when the header or the checksum
    is wrong or the record has not the entry's shape."""
    if len(data) < _HEADER.size:
        return None
    magic, number, checksum = _HEADER.unpack_from(data)
    record = memoryview(data)[_HEADER.size:]
    if magic != _MAGIC or number != FORMAT or zlib.crc32(record) != checksum:
        return None
    try:
        value: tuple[str, int, bytes | None, Any] = marshal.loads(record)
    except (EOFError, ValueError, TypeError):
        return None
    if not shapes.conforms(value, _ENTRY_SHAPE):
        return None
    return value


def _empty_model(path: str) -> ModuleModel:
    model = ModuleModel(path)
    model.scopes[""] = Scope("", MODULE, None, (1, 0, 1, 0))
    return model


def _freeze(model: ModuleModel) -> tuple[Any, ...]:
    # Each scope is its own marshal blob, read back only when asked for: a
    # request touches a few scopes of a large module, not all of them.
    # `marshal` takes no subclass of str or int: a scope's kind is written as
    # its plain value, and flags as plain ints.
    blobs = {}
    for scope in model.scopes.values():
        flags = sum(1 << i for i, attr in enumerate(_SCOPE_FLAGS) if getattr(scope, attr))
        blobs[scope.name] = marshal.dumps((
            scope.kind.value, scope.parent.name if scope.parent is not None else None, scope.spans, scope.pack(),
            scope.bases, scope.metaclass, scope.decorators, scope.first_param, scope.param_names, flags,
            scope.declared))
    stars = [(s.module, s.level, s.line, s.col, int(s.flags)) for s in model.star_imports]
    all_sites = [(line, col, int(flags)) for line, col, flags in model.all_sites]
    dels = [(scope, name, line, col, int(flags)) for scope, name, line, col, flags in model.dels]
    return (model.path, model.is_stub, model.is_package, blobs, stars, model.all_names, all_sites,
            model.all_from, model.all_dynamic, model.dynamic_globals, dels, model.handlers, model.issues)


def _thaw(data: tuple[Any, ...], repair: Callable[[], tuple[Any, ...]] | None = None, *,
          checked: bool = True) -> ModuleModel:
    """A model from a frozen one; its scopes' blobs are checked when first
    read unless `checked` is false (blobs this process just froze)."""
    model = ModuleModel(data[0], is_stub=data[1], is_package=data[2])
    model.scopes = LazyScopes(data[3], model, repair, checked=checked)
    _fill(model, data)
    return model


def _fill(model: ModuleModel, data: tuple[Any, ...]) -> None:
    """Sets the model's fields other than its scopes from a frozen model."""
    (path, is_stub, is_package, _, stars, all_names, all_sites, all_from, all_dynamic, dynamic_globals,
     dels, handlers, issues) = data
    model.path, model.is_stub, model.is_package = path, is_stub, is_package
    model.star_imports = [StarImport(*s) for s in stars]
    model.all_names, model.all_sites, model.all_from = all_names, all_sites, all_from
    model.all_dynamic, model.dynamic_globals, model.issues = all_dynamic, dynamic_globals, issues
    # Lists again, as the encoder made them: dels (scope, name, line, column,
    # flags), handlers (scope, name, line, column, end line, end column).
    model.dels = [(scope, name, line, col, flags) for scope, name, line, col, flags in dels]
    model.handlers = [(scope, name, line, col, end_line, end_col)
                      for scope, name, line, col, end_line, end_col in handlers]


def _scope_record(blob: bytes) -> tuple[Any, ...] | None:
    """A scope's record from its blob; None when it is not one the reader
    can use (not a record of the layout, an unknown kind, sites that do not
    match the entries)."""
    try:
        record: tuple[Any, ...] = marshal.loads(blob)
    except (EOFError, ValueError, TypeError):
        return None
    if not shapes.conforms(record, _SCOPE_SHAPE) or record[0] not in _KINDS:
        return None
    table, sites, inst_table, inst_sites = record[3]
    if (inst_table is None) != (inst_sites is None) or not _sites_match(table, sites) \
            or inst_table is not None and not _sites_match(inst_table, inst_sites):
        return None
    return record


def _sites_match(table: dict[str, bytes], sites: bytes) -> bool:
    # One entry per line of each name's compound info bytes.
    entries = b"\n".join(table.values()).count(b"\n") + 1 if table else 0
    return len(sites) == _SITE_BYTES * entries


class LazyScopes(dict[str, Scope]):
    """A model's scopes by name, each made from its blob on first access.

    A blob that is not a scope's record (a damaged cache entry) makes the
    whole model again with `repair` (a frozen model, its source's), and the
    model is filled from that instead: in place, so that whoever holds the
    model or this mapping sees the model made again."""

    def __init__(self, blobs: dict[str, bytes], model: ModuleModel | None = None,
                 repair: Callable[[], tuple[Any, ...]] | None = None, *, checked: bool = True):
        super().__init__()
        self._blobs = blobs
        self._model = model
        self._repair = repair
        self._checked = checked
        self._refills = 0

    def _thaw(self, name: str) -> Scope | None:
        blob = self._blobs.pop(name)
        record = _scope_record(blob) if self._checked else marshal.loads(blob)
        if record is None:
            self._refill()
            return self._scope(name)
        (kind, parent_name, spans, packed, bases, metaclass, decorators, first_param, param_names, flags,
         declared) = record
        refills = self._refills
        parent = self._scope(parent_name) if parent_name is not None else None
        if self._refills != refills:
            return self._scope(name)    # the parent's blob was damaged: the model was made again
        if parent_name is not None and parent is None:
            self._refill()
            return self._scope(name)
        scope = Scope(name, ScopeKind(kind), parent)
        scope.spans = spans
        scope.set_packed(packed)
        scope.bases, scope.metaclass, scope.decorators = bases, metaclass, decorators
        scope.first_param, scope.param_names = first_param, param_names
        scope.declared = declared
        for i, attr in enumerate(_SCOPE_FLAGS):
            if flags & (1 << i):
                setattr(scope, attr, True)
        dict.__setitem__(self, name, scope)
        if parent is not None:
            parent.children.append(scope)
        return scope

    def _refill(self) -> None:
        """Drops what was read from the damaged blobs and takes the scopes of
        the model made again (an empty one when it cannot be made again)."""
        repair, self._repair = self._repair, None
        data = repair() if repair is not None else None
        if data is None:
            data = _freeze(_empty_model(self._model.path if self._model is not None else ""))
        self._refills += 1
        super().clear()
        self._blobs = dict(data[3])
        self._checked = False       # frozen by this process just now
        if self._model is not None:
            _fill(self._model, data)

    def _thaw_all(self) -> None:
        while self._blobs:
            self._thaw(next(iter(self._blobs)))

    def _scope(self, name: str) -> Scope | None:
        scope = super().get(name)
        if scope is not None:
            return scope
        if name in self._blobs:
            return self._thaw(name)
        return None

    def get(self, name: str, default: Any = None) -> Any:
        scope = self._scope(name)
        return scope if scope is not None else default

    def __getitem__(self, name: str) -> Scope:
        scope = self._scope(name)
        if scope is None:
            raise KeyError(name)
        return scope

    def __contains__(self, name: object) -> bool:
        return super().__contains__(name) or name in self._blobs

    def __len__(self) -> int:
        return dict.__len__(self) + len(self._blobs)

    def __iter__(self) -> Iterator[str]:
        self._thaw_all()
        return dict.__iter__(self)

    def keys(self) -> Any:
        self._thaw_all()
        return dict.keys(self)

    def values(self) -> Any:
        self._thaw_all()
        return dict.values(self)

    def items(self) -> Any:
        self._thaw_all()
        return dict.items(self)
