"""Scope keys and scope-information records: value semantics of keys, the
record's tables and its direct operations, including the dispatch of
GetInfoBytes to an interpreter-level redefinition."""

import ctypes

import pytest

from roraruva import scopeinfo
from roraruva.scopeinfo import CScopeInfo, CScopeInfoKey


class TestKey:
    @pytest.mark.parametrize("other, equal", [
        (CScopeInfoKey("/m.py", "C"), True),
        (CScopeInfoKey("/m.py", "C", ""), True),
        (CScopeInfoKey("/n.py", "C"), False),
        (CScopeInfoKey("/m.py", "C()"), False),
        (CScopeInfoKey("/m.py", "C", "<dir>"), False),
        (("/m.py", "C", ""), False),
    ])
    def test_equality_and_hash(self, other, equal):
        key = CScopeInfoKey("/m.py", "C")
        assert (key == other) is equal and (key != other) is not equal
        if equal:
            assert hash(key) == hash(other) and {key: 1}[other] == 1

    def test_fields_are_read_only(self):
        key = CScopeInfoKey(for_loc="/m.py", for_scope="", scanned_scope="<dir>")
        assert (key.for_loc, key.for_scope, key.scanned_scope) == ("/m.py", "", "<dir>")
        with pytest.raises(AttributeError):
            key.for_scope = "C"

    @pytest.mark.parametrize("args", [(), ("/m.py",), ("/m.py", "", b"<dir>")])
    def test_argument_errors(self, args):
        with pytest.raises(TypeError):
            CScopeInfoKey(*args)

    def test_unhashable_field(self):
        with pytest.raises(TypeError):
            hash(CScopeInfoKey([], ""))


KEY = CScopeInfoKey("/m.py", "C()", "<dir>")


@pytest.fixture
def info():
    return CScopeInfo(
        KEY, type_equivs={"f": b":s\n:ff()"}, inst_type_equivs={"attr": b":s1"},
        domains={"f": ("function",)}, inst_domains={"attr": ["attrib"]}, filtered_out=["hidden"],
        from_import_star=1)


class TestScopeInfo:
    def test_fields(self, info):
        assert info.key is KEY
        assert (info.loc, info.for_scope, info.from_import_star) == ("/m.py", "C()", True)
        assert info.fFilteredOut == {"hidden"}

    def test_defaults(self):
        bare = CScopeInfo(None)
        assert (bare.key, bare.loc, bare.for_scope, bare.type_equivs, bare.inst_type_equivs) == (None,) * 5
        assert (bare.from_import_star, bare.fFilteredOut) == (False, set())
        assert bare.GetInfoBytes("x", b"d") == b"d" and bare.GetDomainSeq("x") == ()

    def test_explicit_loc_and_scope_win_over_the_key(self):
        record = CScopeInfo(KEY, loc="/b.py", for_scope="B()")
        assert (record.loc, record.for_scope, record.key.for_scope) == ("/b.py", "B()", "C()")

    @pytest.mark.parametrize("name, default, inst, expected", [
        ("f", None, False, b":s\n:ff()"),
        ("attr", None, True, b":s1"),
        ("attr", None, False, None),
        ("f", b"", True, b""),
        ("missing", 0, False, 0),
    ])
    def test_get_info_bytes(self, info, name, default, inst, expected):
        assert info.GetInfoBytes(name, default, inst) == expected

    def test_get_info_bytes_of_unhashable_name(self, info):
        with pytest.raises(TypeError):
            info.GetInfoBytes([])

    @pytest.mark.parametrize("method, name, expected", [
        ("GetDomainSeq", "f", ("function",)),
        ("GetDomainSeq", "attr", ()),
        ("GetInstDomainSeq", "attr", ["attrib"]),
        ("GetInstDomainSeq", "f", ()),
    ])
    def test_domain_sequences(self, info, method, name, expected):
        assert getattr(info, method)(name) == expected

    @pytest.mark.parametrize("name, expected", [("hidden", True), ("f", False)])
    def test_filtered_out(self, info, name, expected):
        assert info._IsNameFilteredOut(name) is expected

    @pytest.mark.parametrize("kwargs, message", [
        ({"key": ("/m.py", "")}, "'key' must be a CScopeInfoKey or None, not tuple"),
        ({"key": KEY, "type_equivs": [("f", b":s")]}, "'type_equivs' must be a dict or None, not list"),
        ({"key": KEY, "inst_domains": ()}, "'inst_domains' must be a dict or None, not tuple"),
        ({"key": KEY, "filtered_out": 3}, "not iterable"),
    ])
    def test_argument_errors(self, kwargs, message):
        with pytest.raises(TypeError, match=message):
            CScopeInfo(**kwargs)

    @pytest.mark.parametrize("call, operation", [
        (lambda r: r.GetInfoBytes("f"), "GetInfoBytes"),
        (lambda r: r.GetDomainSeq("f"), "GetDomainSeq"),
        (lambda r: r.GetInstDomainSeq("f"), "GetInstDomainSeq"),
        (lambda r: r._IsNameFilteredOut("f"), "_IsNameFilteredOut"),
    ])
    def test_fault_points(self, info, siblings, call, operation):
        siblings.fail_at(1)
        with pytest.raises(RuntimeError, match=rf"\(CScopeInfo\.{operation}\)"):
            call(info)

    def test_class_dict_accepts_new_entries(self):
        CScopeInfo.SomeHelper = len
        try:
            assert CScopeInfo(None).SomeHelper("ab") == 2
        finally:
            del CScopeInfo.SomeHelper

    def test_bound_only_classes(self):
        assert isinstance(scopeinfo.CScopeDependantCache, type)
        assert isinstance(scopeinfo.CInfoCache, type)


def direct_get_info_bytes(record, name, default, inst, skip_dispatch):
    """Calls the record's GetInfoBytes through its class's table of direct
    operations, the way native callers do."""
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype, get_pointer.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    table = get_pointer(CScopeInfo.__dict__["__pyx_vtable__"], None)
    entry = ctypes.cast(table, ctypes.POINTER(ctypes.c_void_p))[0]
    prototype = ctypes.PYFUNCTYPE(ctypes.py_object, ctypes.py_object, ctypes.py_object,
                                  ctypes.py_object, ctypes.c_int, ctypes.c_int)
    return prototype(entry)(record, name, default, inst, skip_dispatch)


class Redefined(CScopeInfo):
    def GetInfoBytes(self, name, default=None, inst=False):
        return ("redefined", name, default, inst, super().GetInfoBytes(name, default, inst))


class Inherited(CScopeInfo):
    pass


@pytest.mark.parametrize("cls, skip_dispatch, expected", [
    (Redefined, 0, ("redefined", "f", None, True, None)),
    (Redefined, 1, None),
    (Inherited, 0, None),
    (CScopeInfo, 0, None),
])
def test_direct_get_info_bytes_dispatch(cls, skip_dispatch, expected):
    record = cls(KEY, type_equivs={"f": b":s"})
    assert direct_get_info_bytes(record, "f", None, 1, skip_dispatch) == expected
    assert direct_get_info_bytes(record, "f", None, 0, 1) == b":s"
