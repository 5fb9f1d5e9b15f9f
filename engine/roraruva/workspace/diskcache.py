"""Models kept on disk between processes.

Parsing and encoding a large library module costs milliseconds; reading
back its model costs far less.  A model is stored under a key made of the
file's path, size and modification time, whether it was read as a stub,
the target interpreter and the encoder's version, so a changed file (or a
changed encoder) is simply a miss.  Values are plain tuples, lists and
dictionaries written with `marshal`; a cache that cannot be read or
written is ignored.
"""

from __future__ import annotations

import marshal
import os
import sys
import zlib

from . import collector
from .model import ModuleModel, Scope, StarImport

# Bump whenever the encoder writes different entries for the same source.
FORMAT = 17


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
    return _thaw(_freeze(model))


class ModelCache:
    """Stores and fetches encoded models by file identity."""

    def __init__(self, directory: str):
        self.directory = directory
        self.hits = 0
        self.misses = 0

    def _path(self, identity: str) -> str:
        # The file name only spreads the entries; the identity stored inside
        # decides whether an entry is the one asked for.
        digest = f"{zlib.crc32(identity.encode('utf-8', 'surrogateescape')):08x}"
        name = os.path.basename(identity.partition(chr(0))[0]).replace(".", "_")[:40]
        return os.path.join(self.directory, digest[:2], f"{name}-{digest}")

    @staticmethod
    def _identity(path: str, key: tuple, extra: tuple) -> str:
        return f"{path}\0{FORMAT}\0{key!r}\0{extra!r}"

    def load(self, path: str, key: tuple, extra: tuple) -> ModuleModel | None:
        identity = self._identity(path, key, extra + ("model",))
        try:
            with collector.paused(), open(self._path(identity), "rb") as handle:
                stored_identity, data = marshal.load(handle)
                if stored_identity != identity:
                    raise ValueError("another file's model")
                model = _thaw(data)
        except (OSError, EOFError, ValueError, TypeError, IndexError, KeyError):
            self.misses += 1
            return None
        self.hits += 1
        return model

    def store(self, path: str, key: tuple, extra: tuple, model: ModuleModel) -> ModuleModel:
        """Stores a model; answers it compacted (see `compact`), from the
        blobs just written, as a later `load` would."""
        frozen = _freeze(model)
        self.store_value(path, key, extra, frozen, _kind="model")
        return _thaw(frozen)

    def load_value(self, path: str, key: tuple, extra: tuple, _kind: str = "value"):
        """A plain value (what `marshal` writes) stored with `store_value`, or None."""
        identity = self._identity(path, key, extra + (_kind,))
        try:
            with open(self._path(identity), "rb") as handle:
                stored_identity, data = marshal.load(handle)
        except (OSError, EOFError, ValueError, TypeError):
            return None
        return data if stored_identity == identity else None

    def store_value(self, path: str, key: tuple, extra: tuple, value, _kind: str = "value") -> None:
        identity = self._identity(path, key, extra + (_kind,))
        target = self._path(identity)
        try:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            temporary = f"{target}.{os.getpid()}.tmp"
            with open(temporary, "wb") as handle:
                marshal.dump((identity, value), handle)
            os.replace(temporary, target)
        except (OSError, ValueError):
            pass


_SCOPE_FLAGS = ("is_staticmethod", "is_classmethod", "is_property", "is_generator", "is_async", "uses_locals")


def _freeze(model: ModuleModel) -> tuple:
    # Each scope is its own marshal blob, read back only when asked for: a
    # request touches a few scopes of a large module, not all of them.
    blobs = {}
    for scope in model.scopes.values():
        flags = sum(1 << i for i, attr in enumerate(_SCOPE_FLAGS) if getattr(scope, attr))
        blobs[scope.name] = marshal.dumps((
            scope.kind, scope.parent.name if scope.parent is not None else None, scope.spans, scope.pack(),
            scope.bases, scope.metaclass, scope.decorators, scope.first_param, scope.param_names, flags, scope.declared))
    stars = [(s.module, s.level, s.line, s.col, s.flags) for s in model.star_imports]
    return (model.path, model.is_stub, model.is_package, blobs, stars, model.all_names, model.all_sites,
            model.all_from, model.all_dynamic, model.dynamic_globals, model.dels,
            model.handlers, model.issues)


def _thaw(data: tuple) -> ModuleModel:
    (path, is_stub, is_package, blobs, stars, all_names, all_sites, all_from, all_dynamic, dynamic_globals,
     dels, handlers, issues) = data
    model = ModuleModel(path, is_stub=is_stub, is_package=is_package)
    model.scopes = LazyScopes(blobs)
    model.star_imports = [StarImport(*s) for s in stars]
    model.all_names, model.all_sites, model.all_from = all_names, all_sites, all_from
    model.all_dynamic, model.dynamic_globals, model.issues = all_dynamic, dynamic_globals, issues
    # Lists again, as the encoder made them: dels (scope, name, line, column,
    # flags), handlers (scope, name, line, column, end line, end column).
    model.dels = [(scope, name, line, col, flags) for scope, name, line, col, flags in dels]
    model.handlers = [(scope, name, line, col, end_line, end_col)
                      for scope, name, line, col, end_line, end_col in handlers]
    return model


class LazyScopes(dict):
    """A model's scopes by name, each made from its blob on first access."""

    def __init__(self, blobs: dict[str, bytes]):
        super().__init__()
        self._blobs = blobs

    def _thaw(self, name: str) -> Scope:
        (kind, parent_name, spans, packed, bases, metaclass, decorators, first_param, param_names, flags,
         declared) = marshal.loads(self._blobs.pop(name))
        parent = self.get(parent_name) if parent_name is not None else None
        scope = Scope(name, kind, parent)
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

    def _thaw_all(self) -> None:
        for name in list(self._blobs):
            if name in self._blobs:
                self._thaw(name)

    def get(self, name, default=None):
        scope = dict.get(self, name)
        if scope is not None:
            return scope
        if name in self._blobs:
            return self._thaw(name)
        return default

    def __getitem__(self, name):
        scope = self.get(name)
        if scope is None:
            raise KeyError(name)
        return scope

    def __contains__(self, name) -> bool:
        return dict.__contains__(self, name) or name in self._blobs

    def __len__(self) -> int:
        return dict.__len__(self) + len(self._blobs)

    def __iter__(self):
        self._thaw_all()
        return dict.__iter__(self)

    def keys(self):
        self._thaw_all()
        return dict.keys(self)

    def values(self):
        self._thaw_all()
        return dict.values(self)

    def items(self):
        self._thaw_all()
        return dict.items(self)
