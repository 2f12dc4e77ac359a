#!/usr/bin/env python3
"""A stand-in for llama.cpp's llama-server, for tests.

It accepts llama-server's command line (--model P --port N --ctx-size C
--n-gpu-layers L --jinja), serves /health and streamed /v1/chat/completions on
127.0.0.1 the way a real server does (role-only first chunk, `timings` in the
last chunk, a blank line after every event, JSON error bodies, 503 "Loading
model" while starting, idle keep-alive connections closed after a few seconds)
and exits on SIGTERM. What it answers is scripted by the test.

Everything it does is steered through one folder named by $STANDIN_DIR:
  script.json     read at start (optional): see Script below
  args.json       written at start: the command-line arguments received
  pid, port       written once listening (port is the real one when --port 0)
  requests.jsonl  one line per chat request: method, path, headers, body file
  request-N.body  the raw bytes of request N (from 1)

Script keys (all optional):
  refuse_ms        do not listen for this long after start (default 0)
  loading_ms       answer /health with 503 "Loading model" for this long (default 0)
  sigterm          "exit" (default) or "ignore"
  exit_at_start    exit with this status before listening
  print_at_start   lines to print on standard error at start, the way a real
                   server explains itself before it exits ("invalid magic
                   characters ...")
  print_bytes_at_start   print about this many bytes of numbered filler lines on
                   standard output first (ending with "filler done")
  keepalive_s      idle keep-alive time-out (default 5)
  lifetime_s       exit on our own after this long, whatever happens (default 120)
  context_tokens   the context window: a request whose body is over 4 times this
                   many bytes is refused with 400 "request (N tokens) exceeds the
                   available context size (C tokens), try increasing it", N the
                   body's bytes / 4; a refused request takes no response
  reject_members   names of message members refused with 400 (the way some
                   hosted servers refuse "reasoning_content"); takes no response
  responses        list of responses, one per chat request, in order
  repeat_last      when the list runs out, answer with its last entry again

A response is one of:
  {"text": T, "reasoning": R, "tool_calls": [{"name","arguments","id"?}],
   "done": true, "error_after": {...}}   a streamed answer built like the real server's
  {"events": [chunk object or raw line, ...], "done": true}
  {"raw": [piece, ...]}                  exact body pieces, each sent as it is
  {"status": N, "body": B, "content_type": C}   a non-streamed answer
  {"drop": true}                         close the connection without answering
and may add "pause_ms" (between pieces), "delay_ms" (before answering),
"split" (cut every event into pieces of this many bytes) and "cut" (stop
mid-body and close the connection, without the chunked end).

A hostile server, for the client's limits:
  {"endless": "line"}        one data line that never ends
  {"endless": "text", "piece": P}   content chunks without end, P characters each
  {"nested": {"depth": D, "in": "arguments" | "error"}}   D nested brackets in
                             the arguments of a tool call (of "name", by default
                             "unknown_tool"), or in an error event
  {"status": N, "body": B, "body_bytes": M}   an error body of M bytes: B repeated
  "silence": "before_head" | "after_head" | "after_body"   added to a response:
                             stop there and keep the connection open, sending
                             nothing, until the client hangs up
Endless answers stop when the client hangs up.
"""
import json
import os
import random
import signal
import socket
import string
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FINGERPRINT = "b10470-34af94cd9"
REASONS = {
    400: "Bad Request", 404: "Not Found", 500: "Internal Server Error",
    503: "Service Unavailable",
}


def parse_args(argv):
    args = {"port": 8080, "model": None}
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("--model", "--port", "--ctx-size", "--n-gpu-layers") and i + 1 < len(argv):
            args[a[2:].replace("-", "_")] = argv[i + 1]
            i += 2
        else:
            i += 1
    args["port"] = int(args["port"])
    return args


def dumps(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def random_id(n=32):
    return "".join(random.choice(string.ascii_letters + string.digits) for _ in range(n))


class Answers:
    """The scripted answers, handed out one per chat request."""

    def __init__(self, script):
        self.responses = list(script.get("responses", []))
        self.repeat_last = script.get("repeat_last", False)
        self.next = 0
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            if self.next < len(self.responses):
                self.next += 1
                return self.responses[self.next - 1]
            if self.repeat_last and self.responses:
                return self.responses[-1]
            return {"status": 500, "content_type": "application/json",
                    "body": dumps({"error": {"code": 500, "message": "no scripted response left",
                                             "type": "server_error"}})}


def chunk(completion_id, model, delta, finish_reason=None, extra=None):
    body = {"choices": [{"finish_reason": finish_reason, "index": 0, "delta": delta}],
            "created": int(time.time()), "id": completion_id, "model": model,
            "system_fingerprint": FINGERPRINT, "object": "chat.completion.chunk"}
    if extra:
        body.update(extra)
    return body


def split_words(text):
    """Cuts a text into a few pieces, the way a model streams tokens."""
    pieces, current = [], ""
    for ch in text:
        current += ch
        if ch == " " and len(current) > 3:
            pieces.append(current)
            current = ""
    if current:
        pieces.append(current)
    return pieces


def split_arguments(arguments):
    """Cuts an argument text into three fragments, mid-key like the real server."""
    if len(arguments) < 3:
        return [arguments]
    a, b = len(arguments) // 3, 2 * len(arguments) // 3
    return [arguments[:a], arguments[a:b], arguments[b:]]


def answer_events(answer, model):
    """The events of a streamed answer, shaped like llama-server's."""
    cid = "chatcmpl-" + random_id()
    events = [chunk(cid, model, {"role": "assistant", "content": None})]
    for piece in split_words(answer.get("reasoning", "")):
        events.append(chunk(cid, model, {"reasoning_content": piece}))
    for piece in split_words(answer.get("text", "")):
        events.append(chunk(cid, model, {"content": piece}))
    for index, call in enumerate(answer.get("tool_calls", [])):
        fragments = split_arguments(call.get("arguments", ""))
        for n, fragment in enumerate(fragments):
            delta_call = {"index": index, "function": {"arguments": fragment}}
            if n == 0:
                delta_call = {"index": index, "id": call.get("id", random_id()), "type": "function",
                              "function": {"name": call["name"], "arguments": fragment}}
            events.append(chunk(cid, model, {"tool_calls": [delta_call]}))
    if "error_after" in answer:
        events.append({"error": answer["error_after"]})
        return events, False
    finish = "tool_calls" if answer.get("tool_calls") else "stop"
    timings = {"timings": {"cache_n": 0, "prompt_n": 10, "prompt_ms": 1.5, "predicted_n": len(events),
                           "predicted_ms": 2.5}}
    events.append(chunk(cid, model, {}, finish, timings))
    return events, answer.get("done", True)


def endless_pieces(answer, model):
    """A body without end: one line that never ends, or content chunks forever."""
    if answer["endless"] == "line":
        yield b'data: {"choices":[{"delta":{"content":"'
        while True:
            yield b"x" * 65536
    cid = "chatcmpl-" + random_id()
    yield ("data: " + dumps(chunk(cid, model, {"role": "assistant", "content": None})) + "\n\n").encode()
    words = ("lorem ipsum dolor sit amet " * (answer.get("piece", 4096) // 27 + 1))[:answer.get("piece", 4096)]
    event = ("data: " + dumps(chunk(cid, model, {"content": words})) + "\n\n").encode()
    while True:
        yield event


def nested_events(answer, model):
    """An answer carrying brackets nested `depth` deep, and whether it ends with [DONE]."""
    depth, where = answer["nested"]["depth"], answer["nested"]["in"]
    if where == "error":
        return ['{"error":' + "[" * depth + "]" * depth + "}"], False
    call = {"name": answer.get("name", "unknown_tool"), "arguments": "[" * depth + "]" * depth}
    return answer_events({"tool_calls": [call]}, model)


def body_pieces(answer, model):
    """The pieces of a 200 answer's body, each written as one chunk."""
    if "raw" in answer:
        return [p.encode() if isinstance(p, str) else bytes(p) for p in answer["raw"]]
    if "endless" in answer:
        return endless_pieces(answer, model)
    if answer.get("silence") == "after_head":
        return []
    if "nested" in answer:
        events, done = nested_events(answer, model)
    elif "events" in answer:
        events, done = answer["events"], answer.get("done", True)
    else:
        events, done = answer_events(answer, model)
    lines = [("data: " + (e if isinstance(e, str) else dumps(e)) + "\n\n") for e in events]
    if done:
        lines.append("data: [DONE]\n\n")
    pieces = [line.encode() for line in lines]
    size = answer.get("split")
    if size:
        pieces = [p[i:i + size] for p in pieces for i in range(0, len(p), size)]
    return pieces


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "llama.cpp"
    sys_version = ""

    def log_message(self, *args):
        pass

    def setup(self):
        self.timeout = self.server.state["keepalive_s"]
        super().setup()

    def send_json(self, status, value):
        body = dumps(value).encode()
        self.send_response(status, REASONS.get(status))
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        state = self.server.state
        if self.path != "/health":
            self.send_json(404, {"error": {"code": 404, "message": "File Not Found", "type": "not_found_error"}})
            return
        state["health_requests"] += 1
        if time.monotonic() < state["ready_at"]:
            self.send_json(503, {"error": {"message": "Loading model", "type": "unavailable_error", "code": 503}})
        else:
            self.send_json(200, {"status": "ok"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.server.record(self, body)
        if self.path != "/v1/chat/completions":
            self.send_json(404, {"error": {"code": 404, "message": "File Not Found", "type": "not_found_error"}})
            return
        try:
            request = json.loads(body)
        except ValueError:
            request = {}
        if not isinstance(request, dict):
            request = {}
        model = request.get("model", "")
        refusal = self.refusal(request, len(body))
        if refusal:
            self.send_json(400, refusal)
            return
        answer = self.server.answers.take()
        time.sleep(answer.get("delay_ms", 0) / 1000)
        if answer.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if answer.get("silence") == "before_head":
            self.wait_for_hangup()
            return
        try:
            if "status" in answer and answer["status"] != 200:
                self.send_plain(answer)
            else:
                self.send_stream(answer, body_pieces(answer, model))
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True  # the client hung up on a long answer

    def refusal(self, request, size):
        """The error a request of `size` bytes is refused with before any answer, or None."""
        script = self.server.script
        messages = request.get("messages", [])
        for member in script.get("reject_members", []):
            if any(isinstance(m, dict) and member in m for m in messages):
                return {"error": {"code": 400, "type": "invalid_request_error",
                                  "message": "Unsupported member in messages: '%s'" % member}}
        window = script.get("context_tokens")
        tokens = size // 4
        if window is not None and tokens > window:
            return {"error": {"code": 400, "type": "exceed_context_size_error",
                              "message": "request (%d tokens) exceeds the available context size "
                                         "(%d tokens), try increasing it" % (tokens, window),
                              "n_prompt_tokens": tokens, "n_ctx": window}}
        return None

    def wait_for_hangup(self):
        """Sends nothing more and waits until the client closes the connection."""
        self.close_connection = True
        self.connection.settimeout(0.2)
        while True:
            try:
                if not self.connection.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def send_plain(self, answer):
        data = answer.get("body", "")
        data = data.encode() if isinstance(data, str) else bytes(data)
        size = answer.get("body_bytes", len(data))
        self.send_response(answer["status"], REASONS.get(answer["status"]))
        self.send_header("Content-Type", answer.get("content_type", "text/plain; charset=utf-8"))
        promised = size + (100 if answer.get("cut") is not None else 0)
        self.send_header("Content-Length", str(promised))
        self.end_headers()
        if size == len(data):
            self.wfile.write(data)
        else:  # a huge body: the text repeated, written in large blocks
            block = data * (65536 // max(len(data), 1) + 1)
            for at in range(0, size, len(block)):
                self.wfile.write(block[:size - at])
        if promised != size:  # the body breaks off: close before it is complete
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)

    def send_stream(self, answer, pieces):
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "")
        self.send_header("X-Accel-Buffering", "no")
        self.send_header("Content-Type", answer.get("content_type", "text/event-stream"))
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Keep-Alive", "timeout=%d, max=100" % self.server.state["keepalive_s"])
        self.end_headers()
        self.wfile.flush()
        pause = answer.get("pause_ms", 0) / 1000
        for n, piece in enumerate(pieces):
            if answer.get("cut") is not None and n >= answer["cut"]:
                self.wfile.write(b"%x\r\n" % 1000 + piece)  # announce more than we send, then vanish
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if piece:
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.flush()
            if pause:
                time.sleep(pause)
        if answer.get("silence") in ("after_head", "after_body"):
            self.wait_for_hangup()
            return
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, port, state, folder, script):
        self.state, self.folder, self.script = state, folder, script
        self.answers = Answers(script)
        self.count = 0
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", port), Handler)

    def record(self, handler, body):
        if not self.folder:
            return
        with self.lock:
            self.count += 1
            n = self.count
            with open(os.path.join(self.folder, "request-%d.body" % n), "wb") as f:
                f.write(body)
            entry = {"n": n, "method": handler.command, "path": handler.path,
                     "headers": [[k, v] for k, v in handler.headers.items()]}
            with open(os.path.join(self.folder, "requests.jsonl"), "a") as f:
                f.write(dumps(entry) + "\n")


def write_file(folder, name, text):
    if folder:
        tmp = os.path.join(folder, name + ".tmp")
        with open(tmp, "w") as f:
            f.write(text)
        os.replace(tmp, os.path.join(folder, name))


def print_at_start(script):
    """What a real server prints while it starts, before it listens or exits."""
    size = script.get("print_bytes_at_start", 0)
    if size:
        line, written, out = 0, 0, []
        while written < size:
            text = "filler line %d: loading tensors and warming up the model\n" % line
            out.append(text)
            written += len(text)
            line += 1
        out.append("filler done\n")
        sys.stdout.write("".join(out))
        sys.stdout.flush()
    for line in script.get("print_at_start", []):
        sys.stderr.write(line + "\n")
    sys.stderr.flush()


def main():
    folder = os.environ.get("STANDIN_DIR")
    script = {}
    if folder and os.path.exists(os.path.join(folder, "script.json")):
        with open(os.path.join(folder, "script.json")) as f:
            script = json.load(f)
    write_file(folder, "args.json", dumps(sys.argv[1:]))
    args = parse_args(sys.argv[1:])

    lifetime = threading.Timer(script.get("lifetime_s", 120), lambda: os._exit(3))
    lifetime.daemon = True
    lifetime.start()
    if script.get("sigterm") == "ignore":
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    else:
        signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print_at_start(script)
    if "exit_at_start" in script:
        sys.exit(script["exit_at_start"])

    time.sleep(script.get("refuse_ms", 0) / 1000)
    state = {"keepalive_s": script.get("keepalive_s", 5), "health_requests": 0,
             "ready_at": time.monotonic() + script.get("loading_ms", 0) / 1000}
    server = Server(args["port"], state, folder, script)
    write_file(folder, "pid", str(os.getpid()))
    write_file(folder, "port", str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
