"""Engine scenes for tests: fill a CInferenceEngine's registry by hand.

    scene = Scene()
    m = scene.module("/p/m.py", {"f": ib(":s", ":ff(a,b=)"), "x": ib(":s1")},
                     stub_names={"y": ib(":hint")})
    scene.cls("/p/m.py", "C", {"meth": ib(":s", ":mmeth(self,x)")},
              inst_names={"attr": ib(":s1")}, bases=["B"])
    scene.builtins({"len": ib(":s", ":flen(obj)")})
    f = scene.record(m, ":ff(a,b=)")                # a CSingleResolvedInfo
    scene.resolve(m, "", "x", [scene.instance_record("<builtins>/builtins.py", "int")])
    ctx = scene.ctx()

Info bytes follow the engine vocabulary: entries ":" + kind + payload (or
"=" + expression) joined by b"\n"; `at(path, ...)` marks entries that live
in another file.  Name tables may give info bytes as str or bytes; the scene
registers new dicts (read them back from a record's type_equivs to change
them later).  Paths are made canonical through the engine's location cache,
so `scene.loc(path)` is the very object the iterators report.
"""

from roraruva import inferencectx, inferenceengine, symbolinfo


def _bytes(text):
    return text.encode() if isinstance(text, str) else bytes(text)


def _table(names):
    """A new name table; str info bytes become bytes, other values stay as
    given (None included, for tests of hostile tables)."""
    return {name: _bytes(v) if isinstance(v, str) else v for name, v in names.items()}


def ib(*entries):
    """Compound info bytes: the entries (str or bytes) joined by b"\\n"."""
    return b"\n".join(_bytes(e) for e in entries)


def at(path, *entries):
    """Entries that live at `path` (typically a stub), as one compound piece."""
    marker = b"@" + _bytes(path) + b"\t"
    return b"\n".join(marker + _bytes(e) for e in entries)


def stub_path(path):
    """The stub file beside a source file: "/p/m.py" -> "/p/m.pyi"."""
    return path + "i" if path.endswith(".py") else path + ".pyi"


class Scene:
    """An engine and the few calls that fill its registry."""

    def __init__(self, engine=None):
        self.engine = engine if engine is not None else inferenceengine.CInferenceEngine()
        self.cache = self.engine._fLocCache

    # ---- locations and small records -----------------------------------------

    def loc(self, path):
        """The canonical location object for a path."""
        return self.cache.GetLocation(path)

    @property
    def builtin_loc(self):
        if self.cache.fBuiltinLoc is None:
            self.cache._ComputeBuiltinLoc()
        return self.cache.fBuiltinLoc

    def fs(self, path, scope, name):
        """A CFullyScopedName at the canonical location of `path`."""
        return symbolinfo.FullyScopedName(self.loc(path), scope, name)

    def ctx(self, **options):
        """A CInferContext of this engine (options: out_of_time, isolated, ...)."""
        return inferencectx.CInferContext(self.engine, **options)

    # ---- scopes -----------------------------------------------------------

    def module(self, path, names=None, *, stub_names=None, **options):
        """A module scope ("") at `path`; `stub_names` are entries that live in
        the module's stub and are appended (with markers) to the names' info
        bytes.  Other options as AddScope.  Returns the canonical location."""
        return self._scope(path, "", names, stub_names, options)

    def cls(self, path, scope, names=None, *, inst_names=None, bases=(), stub_names=None, **options):
        """A class scope.  `inst_names` are the names bound on instances; each
        base is a scope name at the same path or a (path, scope) pair."""
        bases = [(path, b) if isinstance(b, str) else b for b in bases]
        inst_type_equivs = None if inst_names is None else _table(inst_names)
        return self._scope(path, scope, names, stub_names,
                           dict(options, is_class=True, bases=bases, inst_type_equivs=inst_type_equivs))

    def func(self, path, scope, names=None, *, stub_names=None, **options):
        """A function scope (GetIsDef answers True for it)."""
        return self._scope(path, scope, names, stub_names, dict(options, is_def=True))

    def builtins(self, names=None, **options):
        """The builtins module record, at the location cache's builtin location."""
        return self._scope(self.builtin_loc, "", names, None, options)

    def _scope(self, path, scope, names, stub_names, options):
        type_equivs = _table(names or {})
        for name, entries in (stub_names or {}).items():
            stubbed = at(stub_path(path), *_bytes(entries).split(b"\n"))
            type_equivs[name] = type_equivs[name] + b"\n" + stubbed if name in type_equivs else stubbed
        return self.engine.AddScope(path, scope, type_equivs=type_equivs, **options)

    # ---- resolved records and engine answers --------------------------------

    def record(self, path, entry, scope=""):
        """The CSingleResolvedInfo the engine makes from one entry at `path`
        (a module entry gets the module's own location)."""
        return self.engine._SingleResolvedInfo(_bytes(entry), self.loc(path), scope)

    def module_record(self, path):
        return self.record(path, ":M" + path)

    def class_record(self, path, name, bases="", scope=""):
        return self.record(path, f":c{name}({bases})", scope)

    def instance_record(self, path, class_scope, scope=""):
        return self.record(path, ":I" + class_scope, scope)

    def resolve(self, path, scope, name, records, incomplete_reason=None):
        """What Resolve answers for (path, scope, name)."""
        self.engine.AddResolve(path, scope, name, records, incomplete_reason)

    def prop(self, method_record, value_records):
        """Makes a method record a property whose values are `value_records`."""
        self.engine.AddProperty(method_record, value_records)

    def definition(self, path, entry, scope="", also=()):
        """A function, method or class record at `path`, registered as its own
        definition for keyword-argument completion, together with `also`:
        (path, entry) pairs of further definitions (overloads, stub twins).
        Returns the record."""
        single = self.record(path, entry, scope)
        others = [self.record(p, e, scope) for p, e in also]
        self.engine.AddDefinitions(path, single.GetDefinedScopeName(), [single] + others)
        return single

    def special(self, record, fully_scoped, domains):
        """A completion the special-cased types support files for `record`."""
        self.engine._fSpecialCasedTypesSupport.AddEntry(record, fully_scoped, domains)
