"""Inference contexts: construction, sub-contexts and what they inherit, the
settable fields the completions module reads, and the counters of
sub-contexts made and finished."""

import pytest

from roraruva import inferencectx
from roraruva.inferencectx import CInferContext
from scene import counters, fail_next_call


def test_defaults():
    ctx = CInferContext()
    assert (ctx.fEngine, ctx.fParent, ctx.fWholeExpr, ctx.fReasonIncomplete) == (None,) * 4
    assert (ctx._CInferContext__fIsolated, ctx._CInferContext__fIsolationReasons) == (0, None)
    assert (ctx.fOutOfTime, ctx.fSubContextFlag, ctx.fDone, ctx.OutOfTime()) == (False, 0, False, False)


def test_options(engine):
    reasons = {"recursion": 1}
    ctx = CInferContext(engine, out_of_time=True, reason_incomplete="slow", isolated=7,
                        isolation_reasons=reasons)
    assert ctx.fEngine is engine and ctx.OutOfTime() is True
    assert ctx.fReasonIncomplete == "slow"
    assert ctx._CInferContext__fIsolated == 7 and ctx._CInferContext__fIsolationReasons is reasons


@pytest.mark.parametrize("flag, resolve_counts", [((), (0, 0)), ((0,), (0, 0)), ((1,), (1, 1)), ((2,), (0, 0))])
def test_sub_context(engine, flag, resolve_counts):
    parent = CInferContext(engine, out_of_time=True, reason_incomplete="x", isolated=1)
    sub = parent.SubContext(*flag)
    assert sub.fEngine is engine and sub.fParent is parent and sub.OutOfTime() is True
    assert sub.fSubContextFlag == (flag[0] if flag else 0)
    # Only the engine and the time budget are inherited.
    assert (sub.fReasonIncomplete, sub._CInferContext__fIsolated, sub.fWholeExpr) == (None, 0, None)
    assert counters()["contexts_made"] == 1
    for _ in range(2):
        assert sub.Done() is None
    counts = counters()
    assert counts["contexts_finished"] == 1 and sub.fDone
    assert (counts["resolve_contexts_made"], counts["resolve_contexts_finished"]) == resolve_counts


def test_finishing_a_root_context_counts_nothing():
    CInferContext().Done()
    assert counters()["contexts_finished"] == 0


def test_sub_context_of_a_sub_context_inherits_the_time_budget():
    root = CInferContext(out_of_time=True)
    middle = root.SubContext()
    root.fOutOfTime = False
    assert middle.SubContext().OutOfTime() is True and root.SubContext().OutOfTime() is False


def test_set_whole_expr():
    ctx = CInferContext()
    expr = object()
    assert ctx.SetWholeExpr(expr) is None and ctx.fWholeExpr is expr


class TestSettableFields:
    @pytest.mark.parametrize("attr, value, read_back", [
        ("fReasonIncomplete", "timeout", "timeout"),
        ("fReasonIncomplete", None, None),
        ("fOutOfTime", [1], True),
        ("fOutOfTime", 0, False),
        ("_CInferContext__fIsolated", 2**40, 2**40),
        ("_CInferContext__fIsolationReasons", {"r": 1}, {"r": 1}),
        ("_CInferContext__fIsolationReasons", None, None),
    ])
    def test_set(self, attr, value, read_back):
        ctx = CInferContext()
        setattr(ctx, attr, value)
        assert getattr(ctx, attr) == read_back

    @pytest.mark.parametrize("attr, value, error", [
        ("_CInferContext__fIsolationReasons", ["r"], TypeError),
        ("_CInferContext__fIsolated", "1", TypeError),
        ("_CInferContext__fIsolated", 2**70, OverflowError),
        ("fEngine", None, AttributeError),
        ("fParent", None, AttributeError),
        ("fSubContextFlag", 1, AttributeError),
    ])
    def test_refused(self, attr, value, error):
        with pytest.raises(error):
            setattr(CInferContext(), attr, value)

    @pytest.mark.parametrize("attr", ["fReasonIncomplete", "fOutOfTime", "_CInferContext__fIsolated",
                                      "_CInferContext__fIsolationReasons"])
    def test_delete_refused(self, attr):
        with pytest.raises(AttributeError, match="cannot delete"):
            delattr(CInferContext(), attr)


@pytest.mark.parametrize("kwargs, error", [
    ({"isolation_reasons": ("r",)}, TypeError),
    ({"isolated": "yes"}, TypeError),
    ({"bogus": 1}, TypeError),
])
def test_argument_errors(kwargs, error):
    with pytest.raises(error):
        CInferContext(**kwargs)


@pytest.mark.parametrize("operation", ["SubContext", "SetWholeExpr", "OutOfTime"])
def test_fault_points(siblings, operation):
    ctx = CInferContext()
    args = (None,) if operation == "SetWholeExpr" else ()
    siblings.fail_at(1, ValueError)
    with pytest.raises(ValueError, match=rf"\(CInferContext\.{operation}\)"):
        getattr(ctx, operation)(*args)
    assert counters()["contexts_made"] == 0


def test_fault_in_done_still_finishes():
    sub = CInferContext().SubContext(1)
    fail_next_call()
    with pytest.raises(RuntimeError, match=r"\(CInferContext\.Done\)"):
        sub.Done()
    counts = counters()
    assert (counts["contexts_finished"], counts["resolve_contexts_finished"]) == (1, 1)


def test_class_dict_accepts_new_entries():
    CInferContext._CInferContext__Probe = lambda self: "probe"
    try:
        assert CInferContext()._CInferContext__Probe() == "probe"
    finally:
        del CInferContext._CInferContext__Probe


def test_bound_only_class():
    assert isinstance(inferencectx.CContextAwareCache, type)
