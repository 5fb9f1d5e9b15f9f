"""roraruva.symbolinfo as the completions module relies on it: the exported
vocabulary and functions, the layouts of the classes it reads natively, the
location cache's direct operations, kind filters, resolved-symbol records
and the decoding of info bytes and scope names."""

import ctypes

import pytest

from roraruva import symbolinfo as si
from roraruva.symbolinfo import (CArgTextInfo, CDefInfo, CFullyScopedName, CInfoBytesBuilder,
                                 CKindFilter, CLocationCache, CSingleResolvedInfo)
from scene import fail_next_call

_api = ctypes.PyDLL(None)
_api.PyCapsule_GetName.restype = ctypes.c_char_p
_api.PyCapsule_GetName.argtypes = [ctypes.py_object]
_api.PyCapsule_GetPointer.restype = ctypes.c_void_p
_api.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]

OBJ = "PyObject *"


def capsule_pointer(capsule):
    return _api.PyCapsule_GetPointer(capsule, _api.PyCapsule_GetName(capsule))


def exported(name):
    return capsule_pointer(si.__pyx_capi__[name])


def arm_fault(exc_type=RuntimeError):
    """Makes the next sibling call raise."""
    fail_next_call(exc_type)


def layout(*fields):
    """A ctypes mirror of an object struct: the object header, then `fields`."""
    return type("Layout", (ctypes.Structure,), {
        "_fields_": [("head", ctypes.c_byte * object.__basicsize__)] + list(fields)})


P = ctypes.c_void_p

# ---- the exported vocabulary ------------------------------------------------------------

KINDS = {
    "kGetKind": "g", "kSetKind": "s", "kSetTypeHintKind": "h", "kTypeParameterKind": "p",
    "kGlobalKind": "G", "kNonlocalKind": "N", "kImportKind": "i", "kFromImportKind": "F",
    "kImportAsNameKind": "a", "kArgKind": "A", "kFunctionKind": "f", "kMethodKind": "m",
    "kUnboundMethodKind": "u", "kClassKind": "c", "kInstanceKind": "I", "kModuleKind": "M",
    "kTypedLiteralKind": "L", "kDefLineScopeKind": "D", "kPlainEquivKind": "=",
}
PREFIXED = ["Get", "Set", "SetTypeHint", "TypeParameter", "Global", "Nonlocal", "Import",
            "FromImport", "ImportAsName", "Arg", "Function", "UnboundMethod", "Method", "Class",
            "TypedLiteral"]


@pytest.mark.parametrize("name, char", sorted(KINDS.items()))
def test_kind_is_an_int_code_and_an_exported_char(name, char):
    assert getattr(si, name) == ord(char)
    assert _api.PyCapsule_GetName(si.__pyx_capi__[name]) == b"char *"
    assert ctypes.c_char.from_address(exported(name)).value == char.encode()


def test_kinds_are_distinct():
    assert len(set(KINDS.values())) == len(KINDS)


@pytest.mark.parametrize("name, value", [("k%sPrefix" % kind, b":" + KINDS["k%sKind" % kind].encode())
                                         for kind in PREFIXED]
                         + [("kPlainEquivSpec", b"="), ("kModuleScopeName", ""),
                            ("_kDotLineScopeName", ".<defline>")])
def test_object_constant_is_the_exported_object(name, value):
    assert getattr(si, name) == value
    assert _api.PyCapsule_GetName(si.__pyx_capi__[name]) == b"PyObject * *"
    assert ctypes.py_object.from_address(exported(name)).value is getattr(si, name)


def test_prefix_length():
    assert si.kPrefixLen == 2
    assert _api.PyCapsule_GetName(si.__pyx_capi__["kPrefixLen"]) == b"Py_ssize_t *"
    assert ctypes.c_ssize_t.from_address(exported("kPrefixLen")).value == 2


@pytest.mark.parametrize("name, signature", [
    ("FullyScopedName", OBJ + " (PyObject *, PyObject *, PyObject *)"),
    ("JoinTwoScopeNames", OBJ + " (PyObject *, PyObject *)"),
    ("ParentScopeName", OBJ + " (PyObject *)"),
    ("IsInstanceScope", "int (PyObject *)"),
    ("GetInstanceNameForClass", OBJ + " (PyObject *)"),
    ("GetClassForInstanceName", OBJ + " (PyObject *)"),
    ("SplitScopeNameFromSuffixes", OBJ + " (PyObject *)"),
    ("UnpackLiteralInfo", OBJ + " (PyObject *)"),
    ("UnpackDefInfoStr",
     OBJ + " (PyObject *, const roraruva::contract::UnpackDefInfoStrOptArgs *)"),
    ("IsPrivateName", "int (PyObject *)"),
    ("IsSemiPrivateName", "int (PyObject *)"),
    ("_NonInlineNextNonNestedUtf8PtrIndex", "Py_ssize_t (const char *, Py_ssize_t, Py_ssize_t)"),
])
def test_exported_function_signature(name, signature):
    assert _api.PyCapsule_GetName(si.__pyx_capi__[name]) == signature.encode()
    assert callable(getattr(si, name))


# ---- layouts of the classes the module reads natively --------------------------------

@pytest.mark.parametrize("cls, mirror", [
    (CLocationCache, layout(("vtab", P), ("fBuiltinLoc", P), ("fLocations", P),
                            ("fBuiltinText", P), ("fBuiltinPyiText", P), ("fComputeHook", P))),
    (CKindFilter, layout(("fTable", ctypes.c_int * 256), ("fPrefixes", P))),
    (CSingleResolvedInfo, layout(("loc", P), ("kind", ctypes.c_int), ("ibytes", P), ("scope", P))),
    (CFullyScopedName, layout(("loc", P), ("scope", P), ("name", P))),
    (CArgTextInfo, layout(("name", P), ("pos_index", ctypes.c_ssize_t), ("star", P),
                          ("has_default", ctypes.c_int), ("pos_only", ctypes.c_int),
                          ("kw_only", ctypes.c_int))),
    (CDefInfo, layout(("name", P), ("arg_info_list", P))),
])
def test_basicsize_matches_the_header(cls, mirror):
    assert cls.__basicsize__ == ctypes.sizeof(mirror)


# ---- scope names ---------------------------------------------------------------------------

@pytest.mark.parametrize("fn, arg, expected", [
    (si.ParentScopeName, "C.m", "C"),
    (si.ParentScopeName, "C", ""),
    (si.ParentScopeName, "", ""),
    (si.ParentScopeName, "f.<defline>", "f"),
    (si.ParentScopeName, "C.D()", "C"),
    (si.ParentScopeName, "m.Dict[os.path].x", "m.Dict[os.path]"),
    (si.ParentScopeName, b"C.m", "C"),
    (si.ParentScopeName, None, None),
    (si.IsInstanceScope, "C()", True),
    (si.IsInstanceScope, "C.D()", True),
    (si.IsInstanceScope, "C", False),
    (si.IsInstanceScope, "", False),
    (si.IsInstanceScope, None, False),
    (si.GetInstanceNameForClass, "list", "list()"),
    (si.GetInstanceNameForClass, b"list", "list()"),  # a type hint's bytes
    (si.GetClassForInstanceName, "C.D()", "C.D"),
    (si.GetClassForInstanceName, "C", "C"),
    (si.SplitScopeNameFromSuffixes, "list", ("list", "")),
    (si.SplitScopeNameFromSuffixes, "C()", ("C", "()")),
    (si.SplitScopeNameFromSuffixes, "Dict[str, List[int]]()", ("Dict", "[str, List[int]]()")),
    (si.SplitScopeNameFromSuffixes, "f.<defline>", ("f", ".<defline>")),
    (si.SplitScopeNameFromSuffixes, "a.b[int]", ("a.b", "[int]")),
    (si.SplitScopeNameFromSuffixes, "x]", ("x]", "")),  # unbalanced: no suffix
    (si.SplitScopeNameFromSuffixes, None, None),
    (si.IsPrivateName, "__x", True),
    (si.IsPrivateName, "__x__", False),
    (si.IsPrivateName, "__", False),
    (si.IsPrivateName, "_x", False),
    (si.IsPrivateName, b"__x", True),
    (si.IsPrivateName, None, False),
    (si.IsSemiPrivateName, "_x", True),
    (si.IsSemiPrivateName, "_", True),
    (si.IsSemiPrivateName, "__x", False),
    (si.IsSemiPrivateName, "x_", False),
    (si.IsSingleNameToken, "list", True),
    (si.IsSingleNameToken, b"List", True),
    (si.IsSingleNameToken, "é", True),
    (si.IsSingleNameToken, "os.PathLike", False),
    (si.IsSingleNameToken, "list[int]", False),
    (si.IsSingleNameToken, "", False),
    (si.IsSingleNameToken, None, False),
])
def test_scope_name_function(fn, arg, expected):
    assert fn(arg) == expected


@pytest.mark.parametrize("scope, name, expected", [
    ("C", "m", "C.m"),
    ("", "m", "m"),
    (None, "m", "m"),
    ("C", b"m", "C.m"),
    ("é", "ü", "é.ü"),
])
def test_join_two_scope_names(scope, name, expected):
    assert si.JoinTwoScopeNames(scope, name) == expected


def test_parent_chains_end_at_module_scope():
    scope, seen = "a.B[x.y].c().<defline>", []
    while scope:
        seen.append(scope)
        scope = si.ParentScopeName(scope)
    assert seen == ["a.B[x.y].c().<defline>", "a.B[x.y].c()", "a.B[x.y]", "a"]


@pytest.mark.parametrize("fn, args", [
    (si.JoinTwoScopeNames, ("C", None)),
    (si.JoinTwoScopeNames, (1, "m")),
    (si.GetInstanceNameForClass, (None,)),
    (si.GetClassForInstanceName, (None,)),
    (si.IsInstanceScope, (1,)),
    (si.IsPrivateName, (1.5,)),
    (si.IsSingleNameToken, (1,)),
    (si.ParentScopeName, (["C"],)),
])
def test_scope_name_function_type_errors(fn, args):
    with pytest.raises(TypeError):
        fn(*args)


# ---- info bytes ------------------------------------------------------------------------------

@pytest.mark.parametrize("ibytes, expected", [
    (b":Llist [1, 2]", ("list", "[1, 2]")),
    (b":Lstr", ("str", None)),
    (b":Lbytes b' '", ("bytes", "b' '")),
    (b":sx", None),
    (b"=list", None),
    (None, None),
])
def test_unpack_literal_info(ibytes, expected):
    assert si.UnpackLiteralInfo(ibytes) == expected


def test_unpack_literal_info_needs_bytes():
    with pytest.raises(TypeError):
        si.UnpackLiteralInfo(":Llist")


def params(def_info):
    return [(a.name, a.pos_index, a.star, a.has_default, a.pos_only, a.kw_only)
            for a in def_info.arg_info_list]


@pytest.mark.parametrize("ibytes, is_pyi, expected", [
    (b":ff()", False, []),
    (b":ff", False, []),
    (b":ff(a,b=,*args,c,**kw)", False, [
        ("a", 0, None, False, False, False), ("b", 1, None, True, False, False),
        ("args", 2, "*", False, False, False), ("c", 3, None, False, False, True),
        ("kw", 4, "**", False, False, False)]),
    # A bare * and / are markers, not records.
    (b":mf(self, a, /, b, *, c=)", False, [
        ("self", 0, None, False, True, False), ("a", 1, None, False, True, False),
        ("b", 2, None, False, False, False), ("c", 3, None, True, False, True)]),
    # Stub convention: "__x" (but not "__x__") is position-only.
    (b":uf(__a, __b__, c, *, __d)", True, [
        ("__a", 0, None, False, True, False), ("__b__", 1, None, False, False, False),
        ("c", 2, None, False, False, False), ("__d", 3, None, False, False, True)]),
    (b":uf(__a)", False, [("__a", 0, None, False, False, False)]),
])
def test_unpack_def_info_parameters(ibytes, is_pyi, expected):
    def_info = si.UnpackDefInfoStr(ibytes, True, is_pyi, False)
    assert isinstance(def_info, CDefInfo) and def_info.name == "f"
    assert params(def_info) == expected


@pytest.mark.parametrize("ibytes", [b":cC(B)", b":sx", b"=f", None])
def test_unpack_def_info_of_other_entries_is_none(ibytes):
    assert si.UnpackDefInfoStr(ibytes) is None


def test_unpack_def_info_without_args_and_type_errors():
    assert si.UnpackDefInfoStr(b":ff(a)", with_args=False).arg_info_list is None
    with pytest.raises(TypeError):
        si.UnpackDefInfoStr(":ff(a)")


class Truthless:
    def __bool__(self):
        raise ZeroDivisionError


def test_unpack_def_info_flag_truth_errors_propagate():
    with pytest.raises(ZeroDivisionError):
        si.UnpackDefInfoStr(b":ff(a)", True, Truthless())


@pytest.mark.parametrize("text, pos, expected", [
    (b"(a, b) c", 0, 6),
    (b"x(a)", 0, 1),  # not an opener: one byte
    (b"[a(b{c}d)e] f", 0, 11),
    (b"(a, ')', \"]\") x", 0, 13),  # literals inside a group
    (b"'a\\'b' c", 0, 6),  # escaped quote
    (b"'''a'b''' c", 0, 9),
    (b'"""a""" c', 0, 7),
    (b"'' c", 0, 2),
    (b"(a, (b", 0, 6),  # unterminated: end
    (b"'abc", 0, 4),
    (b"ab(c)", 2, 5),
    (b"ab", 2, 2),
])
def test_next_non_nested_index(text, pos, expected):
    assert si._NonInlineNextNonNestedUtf8PtrIndex(text, pos, len(text)) == expected


def test_next_non_nested_index_stops_at_end_pos():
    assert si._NonInlineNextNonNestedUtf8PtrIndex(b"(abc) x", 0, 3) == 3


@pytest.mark.parametrize("args, error", [
    ((b"(a)", -1, 3), ValueError),
    ((b"(a)", 2, 1), ValueError),
    ((b"(a)", 0, 4), ValueError),
    (("(a)", 0, 3), TypeError),
])
def test_next_non_nested_index_errors(args, error):
    with pytest.raises(error):
        si._NonInlineNextNonNestedUtf8PtrIndex(*args)


# ---- the location cache -----------------------------------------------------------------------

def cache_ops():
    """The cache's direct operations, callable through its table."""
    table = (ctypes.c_void_p * 4).from_address(
        capsule_pointer(CLocationCache.__dict__["__pyx_vtable__"]))
    truth = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object, ctypes.py_object)
    return {
        "IsPyiLocation": truth(table[0]),
        "IsBuiltinLoc": truth(table[1]),
        "_ComputeBuiltinLoc": ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object)(table[2]),
        "GetLocation": ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.py_object)(table[3]),
    }


def test_cache_object_points_to_its_published_table():
    cache = CLocationCache()
    vtab = ctypes.c_void_p.from_address(id(cache) + object.__basicsize__).value
    assert vtab == capsule_pointer(CLocationCache.__dict__["__pyx_vtable__"])


def test_location_objects_are_canonical():
    cache = CLocationCache()
    first = "".join(["/p/", "m.py"])
    assert cache.GetLocation(first) is first
    assert cache.GetLocation("".join(["/p/", "m.py"])) is first
    assert cache.GetLocation(b"/p/m.py") is first
    assert cache_ops()["GetLocation"](cache, "/p/m.py") is first
    assert CLocationCache().GetLocation("/p/m.py") is not first  # one table per cache
    with pytest.raises(TypeError):
        cache.GetLocation(None)


@pytest.mark.parametrize("loc, pyi, builtin", [
    ("/p/m.pyi", 1, 0),
    ("/p/m.py", 0, 0),
    ("pyi", 0, 0),
    ("/p/\udcff.pyi", 1, 0),        # a file name that is no UTF-8, as the file system gives it
    ("/p/m.pyi\udcff", 0, 0),
    ("/p/é.pyi", 1, 0),
    ("<builtins>/builtins.py", 0, 1),
    ("<builtins>/builtins.pyi", 1, 1),
    (None, 0, 0),
    (42, 0, 0),
])
def test_location_tests(loc, pyi, builtin):
    cache, ops = CLocationCache(), cache_ops()
    assert (ops["IsPyiLocation"](cache, loc), ops["IsBuiltinLoc"](cache, loc)) == (pyi, builtin)
    assert (cache.IsPyiLocation(loc), cache.IsBuiltinLoc(loc)) == (bool(pyi), bool(builtin))


def test_builtin_location_is_computed_on_request():
    cache = CLocationCache()
    assert cache.fBuiltinLoc is None
    assert cache_ops()["_ComputeBuiltinLoc"](cache) is None
    assert cache.fBuiltinLoc == "<builtins>/builtins.py"
    assert cache.GetLocation("<builtins>/builtins.py") is cache.fBuiltinLoc


def test_compute_hook_replaces_the_computation():
    calls = []

    def hook(cache):
        calls.append(cache)
        return cache.GetLocation("/stubs/builtins.pyi") if len(calls) > 1 else None

    cache = CLocationCache(compute_hook=hook)
    cache._ComputeBuiltinLoc()
    assert cache.fBuiltinLoc is None  # the hook may leave it unset
    cache._ComputeBuiltinLoc()
    assert calls == [cache, cache] and cache.fBuiltinLoc == "/stubs/builtins.pyi"
    cache.SetComputeHook(None)
    cache._ComputeBuiltinLoc()
    assert cache.fBuiltinLoc == "<builtins>/builtins.py"


def test_compute_hook_errors():
    with pytest.raises(TypeError):
        CLocationCache(compute_hook=3)
    cache = CLocationCache()
    with pytest.raises(TypeError):
        cache.SetComputeHook("not callable")
    cache.SetComputeHook(lambda c: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        cache._ComputeBuiltinLoc()
    assert cache.fBuiltinLoc is None


@pytest.mark.parametrize("op, args", [
    ("IsPyiLocation", ("/a.pyi",)),
    ("IsBuiltinLoc", ("/a.py",)),
    ("_ComputeBuiltinLoc", ()),
    ("GetLocation", ("/a.py",)),
])
def test_cache_operations_are_fault_points(op, args):
    cache, ops = CLocationCache(), cache_ops()
    arm_fault(KeyError)
    with pytest.raises(KeyError, match="CLocationCache." + op):
        ops[op](cache, *args)


# ---- kind filters --------------------------------------------------------------------------

def filter_table(kind_filter):
    mirror = layout(("fTable", ctypes.c_int * 256), ("fPrefixes", P))
    return list(mirror.from_address(id(kind_filter)).fTable)


@pytest.mark.parametrize("prefixes, kinds", [
    ((), ""),
    ((si.kSetPrefix, si.kSetTypeHintPrefix), "sh"),
    ((si.kPlainEquivSpec,), "="),
    ((b":", b"", b"x", b"=anything"), "="),  # no kind byte: a plain equivalence
    ((b":\xff",), "\xff"),  # codes above 127 have entries too
    ((si.kFunctionPrefix, si.kFunctionPrefix), "f"),
])
def test_kind_filter_table(prefixes, kinds):
    kind_filter = CKindFilter(*prefixes)
    table = filter_table(kind_filter)
    assert [code for code in range(256) if table[code]] == sorted(ord(k) for k in kinds)
    assert kind_filter.fPrefixes == prefixes


@pytest.mark.parametrize("args, kwargs", [(("s",), {}), ((bytearray(b":s"),), {}),
                                          ((None,), {}), ((), {"prefix": b":s"})])
def test_kind_filter_rejects_non_bytes(args, kwargs):
    with pytest.raises(TypeError):
        CKindFilter(*args, **kwargs)


# ---- resolved-symbol records ------------------------------------------------------------------

METHODS = ("IsModule", "IsLiteral", "IsInstance", "IsTypeHint", "IsDef",
           "GetDefinedScopeName", "GetClassNameOfInstance", "GetTypeHintBytes")


@pytest.mark.parametrize("ibytes, scope, expected", [
    # IsModule, IsLiteral, IsInstance, IsTypeHint, IsDef, defined scope, class name, hint
    (b":M/p/os.py", "", (True, False, False, False, False, None, None, None)),
    (b":Llist [1]", "f", (False, True, False, False, False, None, None, None)),
    (b":IC.D", "", (False, False, True, False, False, None, "C.D", None)),
    (b":hDict[str, int]", "C", (False, False, False, True, False, None, None, b"Dict[str, int]")),
    (b":ff(a)", "", (False, False, False, False, True, "f", None, None)),
    (b":mm(self)", "C", (False, False, False, False, True, "C.m", None, None)),
    (b":uu", "C", (False, False, False, False, True, "C.u", None, None)),
    (b":cDict(dict)", "m", (False, False, False, False, False, "m.Dict", None, None)),
    (b":Df.<defline>", "", (False, False, False, False, False, "f.<defline>", None, None)),
    (b":s[]", "", (False, False, False, False, False, None, None, None)),
    (b"=list", "", (False, False, False, False, False, None, None, None)),
])
def test_resolved_record_tests_and_accessors(ibytes, scope, expected):
    kind = ibytes[1] if ibytes.startswith(b":") else si.kPlainEquivKind
    record = CSingleResolvedInfo("/p/m.py", kind, ibytes, scope)
    assert tuple(getattr(record, name)() for name in METHODS) == expected


def test_resolved_record_without_bytes():
    record = CSingleResolvedInfo("/p/m.py", si.kClassKind)
    assert (record.ibytes, record.scope) == (None, "")
    assert record.GetDefinedScopeName() is None


def test_resolved_records_compare_and_hash_by_value():
    make = lambda *a: CSingleResolvedInfo("/p/m.py", si.kSetKind, *a)  # noqa: E731
    assert make(b":s", "C") == make(b":s", "C") and hash(make(b":s", "C")) == hash(make(b":s", "C"))
    assert len({make(b":s", "C"), make(b":s", "C"), make(b":s", "D"), make(b":s1", "C")}) == 3
    assert make(b":s", "C") != CSingleResolvedInfo("/p/m.py", si.kGetKind, b":s", "C")
    assert make(b":s") != ("/p/m.py", si.kSetKind, b":s", "")
    with pytest.raises(TypeError):
        hash(CSingleResolvedInfo([], si.kSetKind))


@pytest.mark.parametrize("args, error", [
    (("/p", 128), OverflowError),
    (("/p", -129), OverflowError),
    (("/p", "s"), TypeError),
    (("/p", 115, ":s"), TypeError),
    (("/p",), TypeError),
])
def test_resolved_record_construction_errors(args, error):
    with pytest.raises(error):
        CSingleResolvedInfo(*args)


def test_fully_scoped_names():
    name = si.FullyScopedName("/p/m.py", "C", "x")
    assert type(name) is CFullyScopedName
    assert (name.loc, name.scope, name.name) == ("/p/m.py", "C", "x")
    assert name == CFullyScopedName(loc="/p/m.py", scope="C", name="x")
    assert name != CFullyScopedName("/p/m.py", "C", "y")
    assert len({name, CFullyScopedName("/p/m.py", "C", "x")}) == 1
    assert repr(name) == "CFullyScopedName('/p/m.py', 'C', 'x')"
    with pytest.raises(TypeError):
        si.FullyScopedName("/p/m.py", "C")


def test_argument_and_definition_records_from_keywords():
    arg = CArgTextInfo(name="x", pos_index=2, star="**", has_default=1, kw_only=True)
    assert (arg.name, arg.pos_index, arg.star, arg.has_default, arg.pos_only, arg.kw_only) == \
        ("x", 2, "**", True, False, True)
    assert CDefInfo(name="f", arg_info_list=[arg]).arg_info_list == [arg]
    for bad in ({"star": "***"}, {"name": 1}):
        with pytest.raises((TypeError, ValueError)):
            CArgTextInfo(**bad)
    with pytest.raises(TypeError):
        CDefInfo(arg_info_list=(arg,))


# ---- compound info bytes ----------------------------------------------------------------------

def test_info_bytes_builder():
    built = CInfoBytesBuilder().Add(b":s").Add(b":hstr", loc="/t/os.pyi").Add(b":g").Bytes()
    assert built == b":s\n@/t/os.pyi\t:hstr\n:g"
    assert CInfoBytesBuilder().Bytes() == b""


@pytest.mark.parametrize("entry, loc, error", [
    (b":s\n:g", None, ValueError),
    (b":s", "/a\tb.py", ValueError),
    (b":s", b"/a.py", TypeError),
    (":s", None, TypeError),
])
def test_info_bytes_builder_refuses_ambiguous_parts(entry, loc, error):
    with pytest.raises(error):
        CInfoBytesBuilder().Add(entry, loc=loc)


# ---- fault points ----------------------------------------------------------------------------

RECORD = CSingleResolvedInfo("/p/m.py", si.kClassKind, b":cC", "")


FAULT_POINTS = {
    "FullyScopedName": lambda: si.FullyScopedName("/p", "", "x"),
    "JoinTwoScopeNames": lambda: si.JoinTwoScopeNames("C", "m"),
    "ParentScopeName": lambda: si.ParentScopeName("C.m"),
    "IsInstanceScope": lambda: si.IsInstanceScope("C()"),
    "GetInstanceNameForClass": lambda: si.GetInstanceNameForClass("C"),
    "GetClassForInstanceName": lambda: si.GetClassForInstanceName("C()"),
    "SplitScopeNameFromSuffixes": lambda: si.SplitScopeNameFromSuffixes("C()"),
    "UnpackLiteralInfo": lambda: si.UnpackLiteralInfo(b":Llist"),
    "UnpackDefInfoStr": lambda: si.UnpackDefInfoStr(b":ff()"),
    "IsPrivateName": lambda: si.IsPrivateName("__x"),
    "IsSemiPrivateName": lambda: si.IsSemiPrivateName("_x"),
    "IsSingleNameToken": lambda: si.IsSingleNameToken("x"),
    "_NonInlineNextNonNestedUtf8PtrIndex": lambda: si._NonInlineNextNonNestedUtf8PtrIndex(b"()", 0, 2),
    "CKindFilter": lambda: CKindFilter(si.kSetPrefix),
    **{"CSingleResolvedInfo." + name: (lambda name=name: getattr(RECORD, name)()) for name in METHODS},
}


@pytest.mark.parametrize("operation", sorted(FAULT_POINTS))
def test_reachable_operations_are_fault_points(operation):
    call = FAULT_POINTS[operation]
    arm_fault(KeyError)
    with pytest.raises(KeyError, match="injected sibling fault"):
        call()
    call()  # one call fails, the next runs
