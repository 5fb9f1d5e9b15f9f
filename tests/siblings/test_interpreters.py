"""The native sibling modules load into one interpreter per process, like the
completions module: they keep what an interpreter made in process-wide state
(their classes, the classes the engine imports on first use, the clock), so
an import in a second interpreter is refused, and the first interpreter goes
on working after the second one is gone."""

import glob
import os

import pytest
from fresh_interpreter import run_python

import kernlib
import roraruva

REFUSED = ("ImportError'>: Interpreter change detected - this module can only be loaded into "
           "one interpreter per process.")


def native_siblings():
    """Every native sibling module of the package tree, by dotted name."""
    for package in (roraruva, kernlib):
        for path in glob.glob(os.path.join(os.path.dirname(package.__file__), "*.so")):
            name = os.path.basename(path).split(".")[0]
            if name != "completionsbuilder":
                yield f"{package.__name__}.{name}"


# In the second interpreter: make an engine and fill its registry (the
# engine imports the registry's classes on first use), and replace the clock.
SECOND_INTERPRETER_USE = """
from roraruva.inferenceengine import CInferenceEngine
CInferenceEngine().AddScope('/p/m.py', '')
from roraruva import _fastaccess
_fastaccess.SetTimeFunc(lambda: 0.0)
"""


def test_a_second_interpreter_is_refused_and_the_first_goes_on():
    proc = run_python(f"""
        import _xxsubinterpreters as interpreters
        import roraruva.completionsbuilder as cb
        from roraruva.inferenceengine import CInferenceEngine

        def in_second_interpreter(code):
            interp = interpreters.create()
            try:
                interpreters.run_string(interp, code)
                return "ran"
            except interpreters.RunFailedError as e:
                return str(e)
            finally:
                interpreters.destroy(interp)

        for name in {sorted(native_siblings())!r}:
            print(name, in_second_interpreter(f"import {{name}}"))
        print("use", in_second_interpreter({SECOND_INTERPRETER_USE!r}))
        print("engine", CInferenceEngine().AddScope("/p/m.py", ""))
        print("clock", type(cb.GetNowTime()).__name__, cb.OutOfTime(0.0))
    """)
    assert proc.returncode == 0, proc.stderr[-3000:]
    *imports, use, engine, clock = proc.stdout.splitlines()
    assert len(imports) == len(list(native_siblings())) > 0
    for line in imports:
        name, outcome = line.split(" ", 1)
        assert outcome.endswith(REFUSED), name
    assert use.endswith(REFUSED)
    assert engine == "engine /p/m.py"
    assert clock == "clock float True"


@pytest.mark.parametrize("first", ["roraruva.symbolinfo", "roraruva.inferenceengine"])
def test_the_first_interpreter_to_import_a_sibling_keeps_it(first):
    # The rule is the completions module's: whichever interpreter imports a
    # module first keeps it, also when that is not the main interpreter.
    proc = run_python(f"""
        import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        interpreters.run_string(interp, "import {first}")
        interpreters.destroy(interp)
        try:
            import {first}
        except ImportError as e:
            print(e)
    """)
    assert proc.returncode == 0, proc.stderr[-3000:]
    assert proc.stdout.strip() == REFUSED.split(": ", 1)[1]
