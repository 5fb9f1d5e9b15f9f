"""The info-bytes iterator and the scope iterator, as the completions module
relies on them: entry splitting, location markers, kinds, kind filters, the
finish protocol and its counters, and hostile input."""

import pytest

from roraruva import inferenceiterators, symbolinfo
from roraruva.inferenceiterators import CScopeInfoIter, InfoBytesIter
from scene import at, counters, fail_next_call, ib

SRC = "/p/m.py"
STUB = "/p/m.pyi"
PLAIN = symbolinfo.kPlainEquivKind


def walk(scene, ibytes, kind_filter=None, for_scope="C"):
    """(kind code, location, entry) for every entry handed out; finishes the iterator."""
    it = InfoBytesIter(ibytes, scene.loc(SRC), for_scope, scene.engine, None, kind_filter)
    out = []
    try:
        while it.AdvanceToNext():
            assert it.GetCurrentScope() == for_scope
            out.append((it.GetCurrentKind(), it.GetCurrentLocation(), it.GetCurrentInfoBytes()))
    finally:
        it.Done()
    return out


@pytest.mark.parametrize("ibytes, expected", [
    (b"", []),
    (b":s", [(ord("s"), SRC, b":s")]),
    (ib(":s[]", ":g", ":ff(a,b=)"), [(ord("s"), SRC, b":s[]"), (ord("g"), SRC, b":g"),
                                    (ord("f"), SRC, b":ff(a,b=)")]),
    (ib(":s", at(STUB, ":hstr"), ":g"), [(ord("s"), SRC, b":s"), (ord("h"), STUB, b":hstr"),
                                        (ord("g"), SRC, b":g")]),
    # Empty entries, a trailing separator and a marker with nothing after it
    # record no fact and are passed over.
    (b"\n\n:s\n\n", [(ord("s"), SRC, b":s")]),
    (b"@" + STUB.encode() + b"\t\n:g", [(ord("g"), SRC, b":g")]),
    # Plain equivalences: "=" + expression, a lone colon, a colon then NUL.
    (ib("=os.path", ":", ":\0x"), [(PLAIN, SRC, b"=os.path"), (PLAIN, SRC, b":"), (PLAIN, SRC, b":\0x")]),
    # Kind bytes of 128 and more come out with the sign of a C char; NUL
    # bytes inside a payload are kept.
    (b":\xffx\n:s\0a", [(-1, SRC, b":\xffx"), (ord("s"), SRC, b":s\0a")]),
    # A tab without a leading "@" is payload, not a marker.
    (b":sa\tb", [(ord("s"), SRC, b":sa\tb")]),
])
def test_entries(scene, ibytes, expected):
    assert walk(scene, ibytes) == [(k, scene.loc(p), e) for k, p, e in expected]


def test_marker_location_is_the_canonical_object(scene):
    [(_, loc, _)] = walk(scene, at("/t/x" + "y.pyi", ":s"))
    assert loc is scene.loc("/t/xy.pyi")


@pytest.mark.parametrize("prefixes, expected_kinds", [
    ((symbolinfo.kSetPrefix,), "ss"),
    ((symbolinfo.kSetPrefix, symbolinfo.kFunctionPrefix), "sfs"),
    ((symbolinfo.kPlainEquivSpec,), "="),
    ((), ""),
])
def test_kind_filter(scene, prefixes, expected_kinds):
    entries = ib(":s", ":ff()", at(STUB, ":s"), "=x", ":g", b":\xff")
    kinds = walk(scene, entries, symbolinfo.CKindFilter(*prefixes))
    assert "".join(chr(k) for k, _, _ in kinds) == expected_kinds


def test_filtered_out_marker_entries_do_not_need_a_location(scene):
    # Entries the filter drops never reach the location cache.
    scene.engine._fLocCache = None
    kinds = walk(scene, ib(at(STUB, ":g"), ":s"), symbolinfo.CKindFilter(symbolinfo.kSetPrefix))
    assert [k for k, _, _ in kinds] == [ord("s")]


@pytest.mark.parametrize("ibytes, message", [
    (b"@/p/m.pyi:s", r"location marker without a tab in info bytes entry b'@/p/m.pyi:s'"),
    (b":s\n@\t:g", r"location marker naming no location in info bytes entry b'@\\t:g'"),
    (b"@", "location marker without a tab"),
])
def test_malformed_marker(scene, ibytes, message):
    with pytest.raises(ValueError, match=message):
        walk(scene, ibytes)


def test_malformed_marker_is_found_even_when_filtered_out(scene):
    with pytest.raises(ValueError, match="without a tab"):
        walk(scene, b"@x:g", symbolinfo.CKindFilter(symbolinfo.kSetPrefix))


@pytest.mark.parametrize("ibytes, engine_is_none, error", [
    (b"@\xff\xfe\t:s", False, UnicodeDecodeError),
    (at(STUB, ":s"), True, TypeError),
])
def test_marker_location_errors(scene, ibytes, engine_is_none, error):
    it = InfoBytesIter(ibytes, scene.loc(SRC), "", None if engine_is_none else scene.engine, None)
    with pytest.raises(error):
        it.AdvanceToNext()
    it.Done()


def test_cache_that_is_not_a_location_cache(scene):
    scene.engine._fLocCache = object()
    with pytest.raises(TypeError, match="CLocationCache, got object"):
        walk(scene, at(STUB, ":s"))


def test_very_long_input(scene):
    entries = [b":s%d" % i if i % 3 else at(STUB, ":g%d" % i) for i in range(30000)]
    got = walk(scene, b"\n".join(entries) + b"\n@" + b"x" * 100000 + b"\t:s")
    assert len(got) == 30001
    assert got[-1][1] == "x" * 100000


@pytest.mark.parametrize("args, kwargs, message", [
    (("s:",), {}, "must be bytes, not str"),
    ((bytearray(b":s"),), {}, "must be bytes, not bytearray"),
    ((None,), {}, "must be bytes, not NoneType"),
    ((b":s",), {"kind_filter": (b":s",)}, "must be a CKindFilter or None, not tuple"),
    ((b":s",), {"engine": "engine"}, "must be a CInferenceEngine or None, not str"),
])
def test_argument_errors(scene, args, kwargs, message):
    call = dict(for_loc=scene.loc(SRC), for_scope="", engine=scene.engine, ctx=None)
    call.update(kwargs)
    with pytest.raises(TypeError, match=message):
        InfoBytesIter(*args, **call)
    assert counters()["iters_opened"] == 0


def fresh(scene):
    return InfoBytesIter(b":s", scene.loc(SRC), "", scene.engine, None)


def exhausted(scene):
    it = fresh(scene)
    while it.AdvanceToNext():
        pass
    return it


def finished(scene):
    it = fresh(scene)
    it.AdvanceToNext()
    it.Done()
    return it


class TestProtocol:
    @pytest.mark.parametrize("make", [fresh, exhausted, finished])
    @pytest.mark.parametrize("getter", ["GetCurrentKind", "GetCurrentLocation", "GetCurrentScope",
                                        "GetCurrentInfoBytes"])
    def test_getters_need_a_current_entry(self, scene, make, getter):
        with pytest.raises(ValueError, match="not positioned on an entry"):
            getattr(make(scene), getter)()

    def test_done_counts_once_and_ends_the_walk(self, scene):
        it = InfoBytesIter(ib(":s", ":g"), scene.loc(SRC), "", scene.engine, None)
        assert it.AdvanceToNext()
        for _ in range(3):
            assert it.Done() is None
        assert it.fDone and not it.AdvanceToNext()
        counts = counters()
        assert (counts["iters_opened"], counts["iters_finished"]) == (1, 1)

    def test_unfinished_iterator_is_not_counted(self, scene):
        exhausted(scene)
        assert counters()["iters_finished"] == 0

    @pytest.mark.parametrize("operation", ["AdvanceToNext", "GetCurrentKind", "GetCurrentLocation",
                                           "GetCurrentScope", "GetCurrentInfoBytes", "Done"])
    def test_fault_points(self, scene, operation):
        it = fresh(scene)
        it.AdvanceToNext()
        fail_next_call(KeyError)
        with pytest.raises(KeyError, match=rf"injected sibling fault at call \d+ \(CInfoBytesIter\.{operation}\)"):
            getattr(it, operation)()
        it.Done()
        # A Done that is made to fail still finishes the iterator.
        assert counters()["iters_finished"] == 1

    def test_fault_when_opening(self, scene):
        loc = scene.loc(SRC)
        fail_next_call()
        with pytest.raises(RuntimeError, match=r"\(InfoBytesIter\)"):
            InfoBytesIter(b":s", loc, "", scene.engine, None)
        assert counters()["iters_opened"] == 0

    def test_cannot_be_made_directly(self):
        with pytest.raises(TypeError):
            inferenceiterators.CInfoBytesIter()

    def test_exported_for_native_callers(self):
        signature = ("PyObject * (PyObject *, PyObject *, PyObject *, PyObject *, PyObject *, "
                     "const roraruva::contract::InfoBytesIterOptArgs *)")
        capi = inferenceiterators.__pyx_capi__
        assert list(capi) == ["InfoBytesIter"]
        assert f'"{signature}"' in repr(capi["InfoBytesIter"])


class TestScopeInfoIter:
    def test_defaults(self):
        it = CScopeInfoIter([])
        assert (it.fLeafIsClass, it.fLeafIsInstance, it.fLeafScope) == (False, False, "")
        assert (it.include_names, it.include_type_params) == (True, False)
        assert list(it) == []

    def test_options_and_records_as_given(self):
        records = [None, "not checked here", 3]
        it = CScopeInfoIter(iter(records), leaf_is_class=1, leaf_is_instance=[1], leaf_scope="C()",
                            include_names=False, include_type_params=True)
        assert (it.fLeafIsClass, it.fLeafIsInstance, it.fLeafScope) == (True, True, "C()")
        assert (it.include_names, it.include_type_params) == (False, True)
        assert iter(it) is it
        assert list(it) == records and list(it) == []

    def test_fault_in_next(self, siblings):
        it = CScopeInfoIter([None])
        siblings.fail_at(1)
        with pytest.raises(RuntimeError, match=r"CScopeInfoIter\.__next__"):
            next(it)

    @pytest.mark.parametrize("args, error", [((), TypeError), ((5,), TypeError), (([], 1, 0, "", 1, 0, 9), TypeError)])
    def test_argument_errors(self, args, error):
        with pytest.raises(error):
            CScopeInfoIter(*args)
