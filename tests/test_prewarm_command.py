"""`python3.11 -m roraruva.prewarm`: fills the model cache a later process
reads; a cache folder that cannot be used is one line on stderr and status 2."""

import os
import subprocess
import sys

from roraruva.workspace import workspace as workspace_module

PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(workspace_module.__file__))))


def run(folder, *args):
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT, RORARUVA_CACHE_DIR=str(folder / "default-models"))
    return subprocess.run([sys.executable, "-m", "roraruva.prewarm", *args], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=300)


def test_fills_the_cache_a_workspace_reads(tmp_path):
    cache = tmp_path / "models"
    result = run(tmp_path, "--cache-dir", str(cache), "json", "no_such_module_here")
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(f"1 module prepared in {cache} (")
    assert result.stderr == "no_such_module_here: not found\n"
    later = workspace_module.Workspace(cache_dir=str(cache))
    later.registry.module_named("json")
    assert later.registry.model_cache.hits >= 1 and later.registry.model_cache.misses == 0


def test_default_folder_is_the_users_cache(tmp_path):
    result = run(tmp_path, "sys")
    assert result.returncode == 0, result.stderr
    assert os.listdir(tmp_path / "default-models")


def test_unusable_cache_folder(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    result = run(tmp_path, "--cache-dir", str(blocker / "models"), "sys")
    assert result.returncode == 2
    assert result.stderr.count("\n") == 1 and "--cache-dir" in result.stderr and str(blocker) in result.stderr
