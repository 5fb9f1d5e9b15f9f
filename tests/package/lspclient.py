"""A small client of the language-server protocol over a server's standard
input and output, for the end-to-end test and the server benchmark
(bench/bench_lsp.py).  Every wait is bounded: a server that hangs makes
the caller's request fail with TimeoutError instead of hanging it.

    with LanguageServer([python, "-m", "pylsp"], cwd=folder) as server:
        server.request("initialize", {...})
        server.notify("initialized", {})
        items = server.request("textDocument/completion", {...})["items"]
        server.wait_for("textDocument/publishDiagnostics", lambda p: p["uri"] == uri)
"""

from __future__ import annotations

import json
import queue
import subprocess
import threading
import time
from typing import Any, Callable


class ServerError(RuntimeError):
    """The server answered a request with an error, or went away."""


class LanguageServer:
    """A server process and the messages it sent that nobody read yet."""

    def __init__(self, argv: list[str], *, cwd: str | None = None, env: dict[str, str] | None = None,
                 stderr: Any = subprocess.DEVNULL, timeout: float = 60.0):
        self.timeout = timeout
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
                                        cwd=cwd, env=env)
        self._incoming: queue.Queue = queue.Queue()
        self._notifications: list[dict[str, Any]] = []
        self._next_id = 0
        self._reader = threading.Thread(target=self._read, name="lsp-reader", daemon=True)
        self._reader.start()

    # ---- framing ---------------------------------------------------------------

    def _read(self) -> None:
        stream = self.process.stdout
        try:
            while True:
                length = None
                while True:
                    line = stream.readline()
                    if not line:
                        return
                    line = line.strip()
                    if not line:
                        break
                    name, _, value = line.decode("ascii").partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value)
                if length is None:
                    continue
                self._incoming.put(json.loads(stream.read(length)))
        finally:
            self._incoming.put(None)        # the server closed its output

    def _send(self, message: dict[str, Any]) -> None:
        body = json.dumps({"jsonrpc": "2.0", **message}).encode("utf-8")
        try:
            self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
            self.process.stdin.flush()
        except (BrokenPipeError, OSError) as error:
            raise ServerError(f"the server stopped reading its input (status {self.process.poll()})") from error

    def _next(self, deadline: float, waiting_for: str) -> dict[str, Any]:
        """The next message from the server, answering its requests (with
        no result: this client offers no capability they could need)."""
        while True:
            left = deadline - time.monotonic()
            try:
                message = self._incoming.get(timeout=max(left, 0))
            except queue.Empty:
                raise TimeoutError(f"no answer to {waiting_for} within {self.timeout:g} s") from None
            if message is None:
                self._incoming.put(None)
                raise ServerError(f"the server closed its output waiting for {waiting_for} "
                                  f"(status {self.process.poll()})")
            if "method" in message and "id" in message:
                self._send({"id": message["id"], "result": None})
                continue
            return message

    # ---- protocol ----------------------------------------------------------------

    def request(self, method: str, params: Any, timeout: float | None = None) -> Any:
        """Sends a request and returns its result."""
        self._next_id += 1
        ident = self._next_id
        self._send({"id": ident, "method": method, "params": params})
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            message = self._next(deadline, method)
            if "method" in message:
                self._notifications.append(message)
            elif message.get("id") == ident:
                if "error" in message:
                    raise ServerError(f"{method}: {message['error']}")
                return message.get("result")

    def notify(self, method: str, params: Any) -> None:
        self._send({"method": method, "params": params})

    def wait_for(self, method: str, accept: Callable[[Any], bool] = lambda params: True,
                 timeout: float | None = None) -> Any:
        """The params of the first notification `method` that `accept`s
        them, among those received and those to come; the ones before it
        are dropped."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            while self._notifications:
                message = self._notifications.pop(0)
                if message["method"] == method and accept(message.get("params")):
                    return message.get("params")
            message = self._next(deadline, method)
            if "method" in message:
                self._notifications.append(message)

    # ---- end -------------------------------------------------------------------------

    def stop(self) -> int:
        """shutdown and exit, then the process's exit status; a server that
        does not end in time is killed (and the status says so)."""
        try:
            if self.process.poll() is None:
                self.request("shutdown", None)
                self.notify("exit", None)
            return self.process.wait(timeout=self.timeout)
        finally:
            self.kill()

    def kill(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        # The reader ends at the end of the server's output, which the
        # process's end closes.
        self._reader.join(timeout=self.timeout)
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass

    def __enter__(self) -> "LanguageServer":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.kill()
