"""The installed tree: every module of the source tree imports from the venv,
the stubs and markers are in place, nothing else was installed, the console
commands are there, and the wheel holds the same tree."""

import importlib
import importlib.metadata
import importlib.util
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
DIST = importlib.metadata.distribution("roraruva")


def source_modules():
    """Every importable module the source tree provides, by dotted name: the
    module itself, the native and Python siblings, the Python engine."""
    names = {"roraruva.completionsbuilder"}
    for folder in (SOURCE / "siblings" / "native").iterdir():
        if any(folder.glob("*.cpp")):
            names.add(folder.name)  # folders are named <package>.<module>
    for root in (SOURCE / "siblings" / "python", SOURCE / "engine"):
        for path in root.rglob("*.py"):
            parts = path.relative_to(root).with_suffix("").parts
            if parts[-1] == "__init__":
                parts = parts[:-1]
            names.add(".".join(parts))
    return sorted(names)


def source_typing_files():
    """Every stub and py.typed marker of the source tree, by its path in the
    package."""
    found = [path.relative_to(SOURCE) for path in (SOURCE / "roraruva").rglob("*.pyi")]
    for root in (SOURCE / "siblings" / "stubs", SOURCE / "engine"):
        found += [path.relative_to(root) for path in root.rglob("*")
                  if path.suffix == ".pyi" or path.name == "py.typed"]
    return sorted(str(path) for path in found)


@pytest.mark.parametrize("name", source_modules())
def test_module_imports_from_the_venv(name, site_packages):
    module = importlib.import_module(name)
    assert Path(module.__file__).resolve().is_relative_to(site_packages), module.__file__


@pytest.mark.parametrize("path", source_typing_files())
def test_stubs_and_markers_are_installed(path, site_packages):
    assert (site_packages / path).is_file()


def test_native_test_helpers_stay_out():
    assert importlib.util.find_spec("_isdefinedprobe") is None


def test_nothing_outside_the_package_tree_is_installed():
    # "..": the console scripts, in the venv's bin folder.
    tops = {Path(str(f)).parts[0] for f in DIST.files
            if not str(f).startswith("..") and "__pycache__" not in str(f)}
    assert tops == {"roraruva", "kernlib", "singleton.py", f"roraruva-{DIST.version}.dist-info"}


# ---- console commands ------------------------------------------------------

COMMANDS = [("roraruva-complete", "roraruva.complete"), ("roraruva-names", "roraruva.names")]


@pytest.mark.parametrize("command, module", COMMANDS)
def test_console_command_is_installed(command, module):
    entry = {ep.name: ep.value for ep in DIST.entry_points if ep.group == "console_scripts"}
    assert entry[command] == f"{module}:main"
    script = Path(sys.prefix) / "bin" / command
    assert os.access(script, os.X_OK)


@pytest.mark.parametrize("command, module", COMMANDS)
def test_console_command_runs(command, module, tmp_path):
    source = SOURCE / "engine" / Path(*module.split(".")).with_suffix(".py")
    if not source.exists():
        pytest.skip(f"{module} is not in the source tree yet")
    done = subprocess.run([Path(sys.prefix) / "bin" / command, "--help"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(f"usage: {command} ")        # named as invoked


# ---- the language-server plugin ----------------------------------------------


def test_language_server_plugin_is_registered():
    # The server loads the plugins of its entry-point group; the plugin's
    # settings come from the schema installed beside it.
    entry = {ep.name: ep.value for ep in DIST.entry_points if ep.group == "pylsp"}
    assert entry == {"roraruva": "roraruva.lsp.plugin"}
    plugin = importlib.import_module(entry["roraruva"])
    assert plugin.pylsp_settings(config=None)["plugins"]["roraruva"]["completions"] is True


# ---- the modules work together ---------------------------------------------


def test_example_runs_on_the_installed_package(tmp_path):
    done = subprocess.run([sys.executable, SOURCE / "examples" / "complete.py"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert "inventory." in done.stdout


# ---- the wheel ---------------------------------------------------------------


def test_wheel_holds_the_installed_tree():
    folder = os.environ.get("RORARUVA_WHEEL_DIR")
    if not folder:
        pytest.fail("RORARUVA_WHEEL_DIR is not set: the package gate builds the wheel there")
    wheels = list(Path(folder).glob("roraruva-*.whl"))
    assert len(wheels) == 1, wheels
    assert wheels[0].name.endswith("-cp311-cp311-linux_x86_64.whl")
    with zipfile.ZipFile(wheels[0]) as wheel:
        packed = {name for name in wheel.namelist() if ".dist-info/" not in name}
    installed = {str(f) for f in DIST.files
                 if not str(f).startswith("..") and ".dist-info/" not in str(f)
                 and "__pycache__" not in str(f)}
    assert packed == installed
