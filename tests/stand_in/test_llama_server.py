"""Checks that the stand-in llama-server behaves like the captures of the real one."""
import http.client
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "llama_server.py")
FIXTURES = os.path.join(HERE, "..", "fixtures", "llama-server")
FIXTURES = os.environ.get("LLAMA_FIXTURES", FIXTURES)


class StandIn:
    def __init__(self, script, args=("--port", "0")):
        self.dir = tempfile.mkdtemp(prefix="standin-")
        with open(os.path.join(self.dir, "script.json"), "w") as f:
            json.dump(script, f)
        env = dict(os.environ, STANDIN_DIR=self.dir)
        self.proc = subprocess.Popen([sys.executable, SERVER, *args], env=env)
        self.port = None

    def wait_listening(self, timeout=10):
        deadline = time.monotonic() + timeout
        path = os.path.join(self.dir, "port")
        while time.monotonic() < deadline:
            if os.path.exists(path):
                self.port = int(open(path).read())
                return self.port
            time.sleep(0.01)
        raise AssertionError("stand-in did not start")

    def conn(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)

    def post(self, body=b'{"model":"local"}'):
        c = self.conn()
        c.request("POST", "/v1/chat/completions", body, {"Content-Type": "application/json"})
        return c.getresponse()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def events_of(body):
    """Splits an SSE body into its data payloads, checking the blank line after each."""
    text = body.decode()
    assert text.endswith("\n\n"), text[-20:]
    blocks = text[:-2].split("\n\n")
    out = []
    for block in blocks:
        assert block.startswith("data: "), block
        payload = block[len("data: "):]
        out.append(payload if payload == "[DONE]" else json.loads(payload))
    return out


class StandInTest(unittest.TestCase):
    def start(self, script, args=("--port", "0")):
        s = StandIn(script, args)
        self.addCleanup(s.stop)
        return s

    def test_records_arguments_and_walks_through_health_phases(self):
        args = ("--model", "/m.gguf", "--port", "0", "--ctx-size", "32768", "--n-gpu-layers", "-1", "--jinja")
        s = self.start({"refuse_ms": 200, "loading_ms": 400}, args)
        path = os.path.join(s.dir, "args.json")
        deadline = time.monotonic() + 5
        while not os.path.exists(path) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertFalse(os.path.exists(os.path.join(s.dir, "port")))  # still refusing
        with open(path) as f:
            self.assertEqual(json.load(f), list(args))
        s.wait_listening()
        c = s.conn()
        c.request("GET", "/health")
        r = c.getresponse()
        self.assertEqual(r.status, 503)
        self.assertEqual(json.loads(r.read())["error"]["message"], "Loading model")
        time.sleep(0.45)
        c.request("GET", "/health")
        r = c.getresponse()
        self.assertEqual((r.status, json.loads(r.read())), (200, {"status": "ok"}))

    def test_streamed_answer_has_the_real_servers_shape(self):
        s = self.start({"responses": [{"text": "Hello! I am a tiny test model."}]})
        s.wait_listening()
        r = s.post()
        self.assertEqual(r.status, 200)
        self.assertEqual(r.getheader("Content-Type"), "text/event-stream")
        self.assertEqual(r.getheader("Transfer-Encoding"), "chunked")
        events = events_of(r.read())
        with open(os.path.join(FIXTURES, "stream_text.sse"), "rb") as f:
            real = events_of(f.read())
        for ours, theirs in ((events[0], real[0]), (events[-2], real[-2])):
            self.assertEqual(list(ours), [k for k in theirs if k in ours])
            self.assertEqual(ours["choices"][0]["delta"], theirs["choices"][0]["delta"])
            self.assertEqual(ours["choices"][0]["finish_reason"], theirs["choices"][0]["finish_reason"])
        self.assertIn("timings", events[-2])
        self.assertEqual(events[-1], "[DONE]")
        text = "".join(e["choices"][0]["delta"].get("content") or "" for e in events[:-1])
        self.assertEqual(text, "Hello! I am a tiny test model.")

    def test_tool_call_fragments_like_the_real_server(self):
        args = '{"path": "."}'
        s = self.start({"responses": [{"reasoning": "I will call ls.", "tool_calls": [{"name": "ls", "arguments": args}]}]})
        s.wait_listening()
        events = events_of(s.post().read())
        calls = [e["choices"][0]["delta"]["tool_calls"][0] for e in events[:-1]
                 if "tool_calls" in e["choices"][0]["delta"]]
        self.assertEqual(len(calls), 3)
        self.assertRegex(calls[0]["id"], r"^[A-Za-z0-9]{32}$")
        self.assertEqual((calls[0]["type"], calls[0]["function"]["name"]), ("function", "ls"))
        self.assertEqual([set(c) for c in calls[1:]], [{"index", "function"}] * 2)
        self.assertEqual("".join(c["function"]["arguments"] for c in calls), args)
        self.assertEqual(events[-2]["choices"][0]["finish_reason"], "tool_calls")

    def test_error_answers_and_request_recording(self):
        body = json.dumps({"error": {"code": 500, "message": "boom", "type": "server_error"}})
        s = self.start({"responses": [{"status": 500, "body": body, "content_type": "application/json"}]})
        s.wait_listening()
        r = s.post(b'{"messages":[],"model":"x"}')
        self.assertEqual((r.status, r.reason, r.read().decode()), (500, "Internal Server Error", body))
        with open(os.path.join(s.dir, "request-1.body"), "rb") as f:
            self.assertEqual(f.read(), b'{"messages":[],"model":"x"}')
        with open(os.path.join(s.dir, "requests.jsonl")) as f:
            entry = json.loads(f.readline())
        self.assertEqual((entry["method"], entry["path"]), ("POST", "/v1/chat/completions"))
        r = s.post()  # nothing scripted is left
        self.assertEqual(r.status, 500)

    def test_refusals_before_an_answer_take_no_response(self):
        s = self.start({"context_tokens": 20, "reject_members": ["reasoning_content"],
                        "responses": [{"text": "fits"}]})
        s.wait_listening()
        big = json.dumps({"messages": [{"role": "user", "content": "x" * 200}]}).encode()
        r = s.post(big)
        error = json.loads(r.read())["error"]
        self.assertEqual((r.status, error["type"]), (400, "exceed_context_size_error"))
        self.assertEqual(error["message"], "request (%d tokens) exceeds the available context size "
                         "(20 tokens), try increasing it" % (len(big) // 4))
        r = s.post(b'{"messages":[{"role":"assistant","reasoning_content":"r"}]}')
        self.assertEqual(r.status, 400)
        self.assertIn("reasoning_content", json.loads(r.read())["error"]["message"])
        r = s.post(b'{"messages":[]}')
        self.assertEqual(r.status, 200)
        self.assertIn("fits", r.read().decode())

    def test_error_after_streaming_began_ends_without_done(self):
        s = self.start({"responses": [{"text": "partial", "error_after": {"code": 500, "message": "oops", "type": "server_error"}}]})
        s.wait_listening()
        events = events_of(s.post().read())
        self.assertEqual(events[-1], {"error": {"code": 500, "message": "oops", "type": "server_error"}})
        self.assertNotIn("[DONE]", events)

    def test_cut_stream_is_an_incomplete_body(self):
        s = self.start({"responses": [{"text": "one two three four", "cut": 2}]})
        s.wait_listening()
        r = s.post()
        with self.assertRaises((http.client.IncompleteRead, ConnectionError)):
            r.read()

    def test_endless_line_and_endless_text(self):
        s = self.start({"responses": [{"endless": "line"}, {"endless": "text", "piece": 1000}]})
        s.wait_listening()
        line = s.post().read(3 << 20)
        self.assertTrue(line.startswith(b'data: {"choices":[{"delta":{"content":"xxx'))
        self.assertEqual(len(line), 3 << 20)
        self.assertNotIn(b"\n", line)
        r = s.post()
        self.assertEqual(r.getheader("Content-Type"), "text/event-stream")
        body = r.read(3 << 20)
        events = events_of(body[:body.rindex(b"\n\n") + 2])
        self.assertGreater(len(events), 2000)
        self.assertEqual(events[0]["choices"][0]["delta"], {"role": "assistant", "content": None})
        for event in events[1:]:
            self.assertEqual(event["object"], "chat.completion.chunk")
            self.assertEqual(len(event["choices"][0]["delta"]["content"]), 1000)
        self.assertNotIn("[DONE]", events)

    def test_nested_brackets_in_arguments_and_in_an_error_event(self):
        s = self.start({"responses": [{"nested": {"depth": 300, "in": "arguments"}},
                                      {"nested": {"depth": 300, "in": "error"}}]})
        s.wait_listening()
        events = events_of(s.post().read())
        calls = [e["choices"][0]["delta"]["tool_calls"][0] for e in events[:-1]
                 if "tool_calls" in e["choices"][0]["delta"]]
        self.assertEqual(calls[0]["function"]["name"], "unknown_tool")
        self.assertEqual("".join(c["function"]["arguments"] for c in calls), "[" * 300 + "]" * 300)
        self.assertEqual(events[-1], "[DONE]")
        events = events_of(s.post().read())
        error = events[-1]["error"]
        for _ in range(299):
            self.assertEqual(len(error), 1)
            error = error[0]
        self.assertEqual(error, [])
        self.assertNotIn("[DONE]", events)

    def test_huge_error_body(self):
        s = self.start({"responses": [{"status": 500, "body": "out of memory\n", "body_bytes": 5000000}]})
        s.wait_listening()
        r = s.post()
        self.assertEqual((r.status, r.getheader("Content-Length")), (500, "5000000"))
        body = r.read()
        self.assertEqual(len(body), 5000000)
        self.assertTrue(body.startswith(b"out of memory\nout of memory\n"))

    def test_silence_before_the_head_after_it_and_after_the_body(self):
        s = self.start({"responses": [{"silence": "before_head"}, {"silence": "after_head"},
                                      {"text": "hi", "done": False, "silence": "after_body"}]})
        s.wait_listening()
        c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=0.5)
        c.request("POST", "/v1/chat/completions", b"{}")
        with self.assertRaises(socket.timeout):
            c.getresponse()
        c.close()
        c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=0.5)
        c.request("POST", "/v1/chat/completions", b"{}")
        r = c.getresponse()
        self.assertEqual((r.status, r.getheader("Content-Type")), (200, "text/event-stream"))
        with self.assertRaises(socket.timeout):
            r.read(1)
        c.close()
        c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=0.5)
        c.request("POST", "/v1/chat/completions", b"{}")
        r = c.getresponse()
        received = b""
        with self.assertRaises(socket.timeout):
            while True:
                received += r.read(1)
        c.close()
        text = "".join(e["choices"][0]["delta"].get("content") or "" for e in events_of(received))
        self.assertEqual(text, "hi")

    def test_idle_keep_alive_connection_is_closed(self):
        s = self.start({"keepalive_s": 1})
        s.wait_listening()
        sock = socket.create_connection(("127.0.0.1", s.port))
        sock.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
        sock.settimeout(5)
        answer = b""
        while not answer.endswith(b'{"status":"ok"}'):
            answer += sock.recv(4096)
        self.assertIn(b"200 OK", answer)
        started = time.monotonic()
        self.assertEqual(sock.recv(4096), b"")  # the server hung up
        self.assertGreater(time.monotonic() - started, 0.5)
        sock.close()

    def test_sigterm_exits_promptly_unless_ignored(self):
        s = self.start({})
        s.wait_listening()
        s.proc.send_signal(signal.SIGTERM)
        self.assertEqual(s.proc.wait(timeout=2), 0)
        stubborn = self.start({"sigterm": "ignore"})
        stubborn.wait_listening()
        stubborn.proc.send_signal(signal.SIGTERM)
        with self.assertRaises(subprocess.TimeoutExpired):
            stubborn.proc.wait(timeout=0.5)

    def test_exit_at_start(self):
        s = self.start({"exit_at_start": 1})
        self.assertEqual(s.proc.wait(timeout=5), 1)

    def test_says_why_before_it_exits_at_start(self):
        folder = tempfile.mkdtemp(prefix="standin-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        script = {"print_bytes_at_start": 5000, "exit_at_start": 1,
                  "print_at_start": ["gguf_init_from_file_impl: invalid magic characters: 'abcd', expected 'GGUF'",
                                     "main: exiting due to model loading error"]}
        with open(os.path.join(folder, "script.json"), "w") as f:
            json.dump(script, f)
        run = subprocess.run([sys.executable, SERVER, "--port", "0"], capture_output=True, timeout=10,
                             env=dict(os.environ, STANDIN_DIR=folder))
        self.assertEqual(run.returncode, 1)
        self.assertGreaterEqual(len(run.stdout), 5000)
        self.assertTrue(run.stdout.endswith(b"filler done\n"))
        self.assertEqual(run.stderr.decode().splitlines(), script["print_at_start"])


if __name__ == "__main__":
    unittest.main()
