"""The re-entrancy fuzzer (reentry_fuzz.py) in every gate.

The fuzzer runs in a child interpreter under the debug allocator (and so,
in the sanitizer gate, under the sanitizers too), so that a read of freed
memory crashes instead of passing by luck; it stops after a few seconds.
It must reach every hook it plants, take every kind of action, and see
calls complete as well as raise.  Its own checks after each case (no
SystemError, every iterator and resolution context finished) end the child
with a traceback.  The refleak gate also repeats a fixed set of cases and
watches the reference counts (test_refleaks.py)."""

import json

from fresh_interpreter import run_python

import reentry_fuzz as fuzz

SECONDS = 8


def test_fuzzer_reaches_every_hook_and_nothing_breaks():
    proc = run_python(f"""
        import sys, reentry_fuzz
        reentry_fuzz.main(["reentry_fuzz", "{SECONDS}"])
    """, freed_memory_crashes=True, timeout=600)
    assert proc.returncode == 0, proc.stderr[-5000:]
    figures = json.loads(proc.stdout)
    assert figures["cases"] >= fuzz.MIN_CASES
    assert set(figures["hooks"]) == fuzz.HOOKS
    assert set(figures["actions"]) == set(fuzz.ACTIONS)
    assert figures["outcomes"]["completed"] > 0 and figures["outcomes"]["raised"] > 0
