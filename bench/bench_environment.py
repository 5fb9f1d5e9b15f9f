"""Times completion against a virtual environment's interpreter, and what
asking that interpreter costs.

    PYTHONPATH=<build>/pkg /usr/bin/python3.11 bench/bench_environment.py [--rounds N]

In a temporary folder: a venv (`--without-pip`) with a module written into
its site-packages and a script beside it that imports the module.  Prints
medians and 95th percentiles of:

* the interpreter's query: run (no answer kept), answered from memory,
  answered from the disk cache (a new process's case);
* `roraruva.complete` on the script, a new process per request (the
  model cache filled first, as in a user's second session), with the
  interpreter's answer on disk, and with it removed (asked again);
  beside it the same request with the module beside the script and no
  venv (the running interpreter, nothing asked), and the bare start of
  the venv's interpreter;
* the same request through one `Workspace`, the buffer edited each time.
"""

from __future__ import annotations

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections.abc import Callable

from roraruva.workspace import environment
from roraruva.workspace.workspace import Workspace

MODULE = "def brew(kind, *, strength=3):\n    return kind\n\nclass Kettle:\n    pass\n\nVOLUME = 2\n"
SCRIPT = "import teapot\nteapot.\n"


def figures(times: list[float]) -> str:
    ordered = sorted(times)
    p95 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.95))]
    return f"median {statistics.median(ordered) * 1000:8.3f} ms, 95th percentile {p95 * 1000:8.3f} ms"


def timed(action: Callable[[], object], rounds: int, before: Callable[[], object] | None = None) -> list[float]:
    times = []
    for _ in range(rounds):
        if before is not None:
            before()
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return times


def timed_process(action: Callable[[], object], rounds: int,
                  before: Callable[[], object] | None = None) -> str:
    """Wall-clock figures of `action` (which runs a process) and the median
    CPU time of the processes it ran (user and system: less at the mercy of
    other work on the machine than the wall clock)."""
    cpu = []

    def measured() -> None:
        used = resource.getrusage(resource.RUSAGE_CHILDREN)
        action()
        now = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu.append(now.ru_utime + now.ru_stime - used.ru_utime - used.ru_stime)

    wall = figures(timed(measured, rounds, before))
    return f"{wall}; CPU median {statistics.median(cpu) * 1000:6.1f} ms"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=20)
    rounds = parser.parse_args().rounds
    work = tempfile.mkdtemp(prefix="roraruva-bench-env-")
    try:
        run(work, rounds)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(work: str, rounds: int) -> None:
    project = os.path.join(work, "x")
    venv = os.path.join(project, ".venv")
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", venv], check=True)
    site = os.path.join(venv, "lib", f"python{sys.version_info[0]}.{sys.version_info[1]}", "site-packages")
    with open(os.path.join(site, "teapot.py"), "w", encoding="utf-8") as handle:
        handle.write(MODULE)
    script = os.path.join(project, "app.py")
    with open(script, "w", encoding="utf-8") as handle:
        handle.write(SCRIPT)
    python = os.path.join(venv, "bin", "python")
    cache = os.path.join(work, "cache")
    answers = os.path.join(cache, "interpreters")

    def forget() -> None:
        environment.forget_known()
        shutil.rmtree(answers, ignore_errors=True)

    print("the interpreter's query")
    print("  asked (no answer kept)    ", figures(timed(lambda: environment.query(python, cache_dir=answers),
                                                        rounds, forget)))
    print("  answered from memory      ", figures(timed(lambda: environment.query(python, cache_dir=answers),
                                                        rounds)))
    print("  answered from disk        ", figures(timed(lambda: environment.query(python, cache_dir=answers),
                                                        rounds, environment.forget_known)))

    package = os.path.dirname(os.path.dirname(os.path.abspath(environment.__file__)))   # roraruva/
    env = dict(os.environ, RORARUVA_CACHE_DIR=cache, PYTHONPATH=os.path.dirname(package))
    env.pop("VIRTUAL_ENV", None)

    # The same script and module without a venv: the module beside the script.
    plain = os.path.join(work, "plain")
    os.mkdir(plain)
    for name, text in (("teapot.py", MODULE), ("app.py", SCRIPT)):
        with open(os.path.join(plain, name), "w", encoding="utf-8") as handle:
            handle.write(text)

    def command(folder: str = project) -> None:
        done = subprocess.run([sys.executable, "-m", "roraruva.complete", "app.py:2:8"], cwd=folder,
                              env=env, capture_output=True, text=True, check=False)
        assert done.returncode == 0 and "brew" in done.stdout, done.stderr

    command()       # fills the model cache
    command(plain)
    print("roraruva.complete, a new process per request")
    print("  venv, its answer on disk  ", timed_process(command, rounds))
    print("  venv, asked again         ", timed_process(command, rounds,
                                                        lambda: shutil.rmtree(answers, ignore_errors=True)))
    print("  no venv, module beside    ", timed_process(lambda: command(plain), rounds))
    print("  bare start of the venv's  ", timed_process(
        lambda: subprocess.run([python, "-I", "-c", "pass"], check=True), rounds))

    target = environment.find_environment(script, cache_dir=answers)
    workspace = Workspace(environment=target, cache_dir=cache)
    start = time.perf_counter()
    found = workspace.complete(script, 2, 7, SCRIPT)
    first = time.perf_counter() - start
    assert "brew" in dict(found)
    edits = iter(range(1 << 30))
    warm = timed(lambda: workspace.complete(script, 2, 7, SCRIPT + f"n = {next(edits)}\n"), rounds * 10)
    print("through one Workspace")
    print(f"  first request              {first * 1000:8.3f} ms")
    print("  edited buffer             ", figures(warm))


if __name__ == "__main__":
    main()
