"""A module's layers made from its files: a source or stub file's model
(from the model cache when it has it, else parsed and encoded), and for a
compiled module what the running interpreter (or a child process) says
it has."""

from __future__ import annotations

import os
import sys
from types import ModuleType

from . import diskcache, encoder, freshness, introspect, isolated, sourcefile
from .loaded import Layer, LoadedModule, Location, ModuleSpecLike
from .model import MODULE, ModuleModel, Scope

# The interpreter whose models are made: its version and platform.
Target = tuple[tuple[int, ...], str]


class ModelLoader:
    """Makes layers for the store.  `errors` is the store's list of the
    files that could not be read."""

    def __init__(self, model_cache: diskcache.ModelCache | None, target: Target, errors: list[str]):
        self.model_cache = model_cache
        self.target = target
        self.errors = errors
        self.isolated = isolated.IsolatedDescriber(model_cache)

    def layer_from_file(self, module: LoadedModule, path: str, loc: Location, *, is_stub: bool,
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
                               rebuild=lambda: self.model_from_file(path, is_stub, module.is_package))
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

    def layer_from_text(self, module: LoadedModule, path: str, text: str, loc: Location, *, is_stub: bool,
                        marker: bytes = b"") -> Layer:
        model = self.encode(path, text, is_stub, module.is_package)
        module.issues.extend(model.issues)
        return Layer(model, loc, marker)

    def stub_layer(self, module: LoadedModule, stub: str, loc: Location) -> Layer | None:
        """The stub's layer: every entry behind the stub's location marker."""
        return self.layer_from_file(module, stub, loc, is_stub=True,
                                    marker=b"@" + stub.encode("utf-8", "surrogateescape") + b"\t")

    def encode(self, path: str, text: str, is_stub: bool, is_package: bool) -> ModuleModel:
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

    def model_from_file(self, path: str, is_stub: bool, is_package: bool) -> ModuleModel:
        """The file's model made again (a damaged cache entry): an empty one
        with the reason when the file cannot be read any more."""
        try:
            return self.encode(path, sourcefile.read_source(path), is_stub, is_package)
        except sourcefile.SourceError as error:
            model = ModuleModel(path, is_stub=is_stub)
            model.scopes[""] = Scope("", MODULE, None, (1, 0, 1, 0))
            model.issues.append(str(error))
            return model

    def describe_compiled(self, module: LoadedModule, module_spec: ModuleSpecLike, loc: Location) -> None:
        """The live layer of a compiled module (or one with neither source
        nor stub): in a child process unless the module is the
        interpreter's own."""
        known = module.stub.model if module.stub is not None else None
        if isolated.needs_isolation(module_spec.name, module_spec.compiled):
            described = self.isolated.describe(module_spec.name, module_spec.compiled or "", loc, known)
            if described is not None:
                module.live = Layer(described.model, loc, b"")
                module.live_names = dict(described.present)
        else:
            live = introspect.live_module(module_spec.name)
            if live is not None:
                self.describe_live(module, live, loc, known)

    def describe_live(self, module: LoadedModule, live: ModuleType, loc: Location,
                      known: ModuleModel | None) -> None:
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


def location_text(module_spec: ModuleSpecLike) -> str:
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
        stub = module_spec.stub
        return stub[:-1] if stub.endswith(".pyi") else stub + ".py"
    if os.path.isdir(loc_text):
        return os.path.join(loc_text, "__init__.py")
    return loc_text
