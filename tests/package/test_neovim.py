"""The README's Neovim set-up, exactly as written there, in a real headless
Neovim (Debian's `neovim`) talking to the server of the venv the package is
installed in.  The lua block under "Neovim" is read from README.md; only
the venv interpreter's path is replaced by this venv's.  A lua script then
opens a file, waits for the diagnostics, asks for completions and
signature help and writes what it saw as JSON.  With the settings applied, every answer is the
plugin's: each label once, items in the plugin's form, diagnostics from
no other source.  Every wait is bounded, in lua and around the process."""

import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"
NVIM = shutil.which("nvim") or "/usr/bin/nvim"
VENV_PYTHON = "~/venvs/roraruva/bin/python"

# `json` is imported and not used: the one warning; the cursor is after `os.`
SOURCE = "import json\nimport os\n\nprint(os.getcwd())\n"
CURSOR = {"line": 3, "character": len("print(os.")}
IN_CALL = {"line": 3, "character": len("print(")}

# Opens the file, waits for its diagnostics, asks for completions at the
# cursor and signature help in the call, writes {"diagnostics",
# "completions", "signatures", "clients"} (or {"error"}) to the output file
# and quits, whatever happens.
SCRIPT = """\
local out = vim.env.RORARUVA_NVIM_OUT
local function finish(result)
  local file = assert(io.open(out, "w"))
  file:write(vim.fn.json_encode(result))
  file:close()
  vim.cmd("qall!")
end
local ok, err = pcall(function()
  local buf = vim.api.nvim_get_current_buf()
  if not vim.wait(30000, function() return #vim.lsp.buf_get_clients(buf) > 0 end, 50) then
    error("no language server attached to the buffer")
  end
  if not vim.wait(30000, function() return #vim.diagnostic.get(buf) > 0 end, 50) then
    error("no diagnostics published")
  end
  local params = {textDocument = {uri = vim.uri_from_bufnr(buf)}, position = %(cursor)s}
  local answers, request_error = vim.lsp.buf_request_sync(buf, "textDocument/completion", params, 30000)
  if not answers then error("completion: " .. tostring(request_error)) end
  local items = {}
  for _, answer in pairs(answers) do
    local result = answer.result or {}
    for _, item in ipairs(result.items or result) do table.insert(items, item) end
  end
  params.position = %(call)s
  local signatures = vim.lsp.buf_request_sync(buf, "textDocument/signatureHelp", params, 30000) or {}
  local help = {}
  for _, answer in pairs(signatures) do table.insert(help, answer.result or vim.NIL) end
  local diagnostics = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    table.insert(diagnostics, {source = d.source, message = d.message, lnum = d.lnum, col = d.col})
  end
  finish({diagnostics = diagnostics, completions = items, signatures = help,
          clients = #vim.lsp.buf_get_clients(buf)})
end)
if not ok then finish({error = tostring(err)}) end
"""


def is_own_item(item):
    """The plugin's items: sortText is the item's six-digit rank in the
    workspace's answer; the server's own completion plugin adds `data`."""
    sort_text = item.get("sortText", "")
    return len(sort_text) == 6 and sort_text.isdigit() and "data" not in item


def readme_snippet():
    """The lua block that follows the "Neovim" paragraph of the README."""
    text = README.read_text(encoding="utf-8")
    found = re.search(r"\*\*Neovim\*\*.*?```lua\n(.*?)```", text, re.S)
    assert found, f"{README}: no lua block under **Neovim**"
    return found.group(1)


def test_snippet_names_the_venv_interpreter_once():
    assert readme_snippet().count(VENV_PYTHON) == 1


def test_readme_setup_in_neovim(tmp_path):
    assert Path(NVIM).exists(), "Neovim is not installed: scripts/setup.sh package installs it"
    init = tmp_path / "init.lua"
    init.write_text(readme_snippet().replace(VENV_PYTHON, sys.executable))
    script = tmp_path / "test.lua"
    position = "{line = %(line)d, character = %(character)d}"
    script.write_text(SCRIPT % {"cursor": position % CURSOR, "call": position % IN_CALL})
    project = tmp_path / "project"
    project.mkdir()
    (project / "main.py").write_text(SOURCE)
    out = tmp_path / "out.json"
    home = tmp_path / "home"
    env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config"),
           "XDG_DATA_HOME": str(home / "data"), "XDG_STATE_HOME": str(home / "state"),
           "XDG_CACHE_HOME": str(home / "cache"), "RORARUVA_CACHE_DIR": str(tmp_path / "models"),
           "RORARUVA_NVIM_OUT": str(out)}
    try:
        run = subprocess.run([NVIM, "--headless", "--clean", "-u", str(init), "main.py",
                              "-c", f"luafile {script}"],
                             cwd=project, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=150)
    except subprocess.TimeoutExpired as expired:
        pytest.fail(f"Neovim did not finish in time: {expired.stderr!r}")
    log = f"status {run.returncode}; stderr: {run.stderr.decode(errors='replace')[-2000:]}"
    assert out.exists(), log
    seen = json.loads(out.read_text())
    assert "error" not in seen, (seen, log)
    assert seen["clients"] == 1

    labels = [item["label"] for item in seen["completions"]]
    assert {"getcwd", "path", "sep"} <= set(labels), log
    assert len(labels) == len(set(labels)), sorted(label for label in labels if labels.count(label) > 1)
    # In the plugin's form: its sort groups, no data of the server's own plugin.
    strangers = [item for item in seen["completions"] if not is_own_item(item)]
    assert strangers == [], strangers[:3]

    # one answer, the plugin's (its labels show no annotations)
    [help_] = seen["signatures"]
    assert help_["signatures"][help_["activeSignature"]]["label"].startswith("print(*values, sep=..."), help_
    assert help_["activeParameter"] == 0

    assert seen["diagnostics"] == [{"source": "roraruva", "message": "'json' imported but unused",
                                    "lnum": 0, "col": 7}]
