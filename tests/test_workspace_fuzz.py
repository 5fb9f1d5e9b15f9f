"""The workspace fuzzer (workspace_fuzz.py) in every gate.

It runs in a child interpreter, so that a crash ends the child and not the
suite (its trace names the case the crash happened in), and stops after a
few seconds (as many under the sanitizers, with fewer cases).  Its own checks end the child with the case that failed and
the command that replays it: an exception other than SourceError or
PositionError, a request past its budget by more than the margin, an
exception logged by the plugin, a warning or diagnostic outside the text.
Here the run must also have reached every kind of request, through the
workspace and through the plugin, and seen texts that parse as well as
texts that do not."""

import json

from fresh_interpreter import run_python

import workspace_fuzz as fuzz

SECONDS = 6


def test_fuzzer_reaches_every_request_and_nothing_breaks():
    proc = run_python(f"""
        import sys, workspace_fuzz
        sys.exit(workspace_fuzz.main(["workspace_fuzz", "{SECONDS}", "--trace"]))
    """, timeout=600)
    assert proc.returncode == 0, proc.stderr[-8000:]
    figures = json.loads(proc.stdout)
    assert figures["cases"] >= fuzz.MIN_CASES
    assert set(figures["kinds"]) == set(fuzz.REQUEST_KINDS)
    assert set(figures["vias"]) == set(fuzz.VIAS)
    outcomes = figures["outcomes"]
    assert outcomes["answered"] > 0 and outcomes["position_error"] > 0
    assert outcomes["parsed"] > 0 and outcomes["syntax_error"] > 0
