"""Running code in a fresh interpreter that sees the same package tree.

The module and its siblings keep once-per-process state, and a read of freed
memory in this process would pass by luck whenever the block still holds its
old bytes: tests of either kind run their code in a child interpreter."""

import os
import subprocess
import sys
import textwrap

import roraruva

PKG_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(roraruva.__file__)))


def debug_allocator():
    """The PYTHONMALLOC setting that makes a read of freed memory crash: the
    interpreter's debug hooks fill every freed block with a dead byte.  Under
    the sanitizer gate (PYTHONMALLOC=malloc) the hooks sit on malloc, so that
    the sanitizer still sees every object allocation."""
    return "malloc_debug" if os.environ.get("PYTHONMALLOC") == "malloc" else "debug"


def run_python(code, *, freed_memory_crashes=False, timeout=120):
    """Runs `code` with this interpreter in a child process; returns the
    CompletedProcess (text output).  With `freed_memory_crashes`, under the
    debug allocator."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([PKG_ROOT] + [p for p in sys.path if p])
    if freed_memory_crashes:
        env["PYTHONMALLOC"] = debug_allocator()
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=timeout)
