#!/usr/bin/env python3
"""A stand-in for the assistant's messages service on 127.0.0.1.

Arguments: the fixed reply text, the log file (optional) and a folder of
scenario files (optional; the "scenarios" folder beside this file is always
searched after it). Every request is appended to the log as one JSON line.

A request whose conversation starts with a user text holding the marker
"[escenario:NAME]" is answered from the scenario file NAME.json: the number of
assistant messages already in "messages" picks the step. Every other request
(no marker, or past the last step) gets the fixed text. The format is
described in README.md beside this file.
"""
import json
import os
import re
import sys
import time

from loopback import Handler, serve

REPLY = sys.argv[1] if len(sys.argv) > 1 else "hola"
HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIO_DIRS = ([sys.argv[3]] if len(sys.argv) > 3 else []) + [os.path.join(HERE, "scenarios")]
NOT_FOUND = {"type": "error", "error": {"type": "not_found_error", "message": "no"}}
MARKER = re.compile(r"\[escenario:([A-Za-z0-9_.-]+)\]")
WORKING_DIR = re.compile(r"Primary working directory: ([^\n]+)")
# A "hold" step never streams longer than this, whatever the client does.
HOLD_LIMIT_S = 300


def message(model, content, stop_reason="end_turn"):
    return {
        "id": "msg_fake",
        "type": "message",
        "role": "assistant",
        "model": model,
        "content": content,
        "stop_reason": stop_reason,
        "stop_sequence": None,
        "usage": {"input_tokens": 10, "output_tokens": 5},
    }


def texts_of(content):
    if isinstance(content, str):
        return [content]
    return [b.get("text", "") for b in content if isinstance(b, dict) and b.get("type") == "text"]


def scenario_of(body):
    """The scenario named in the first user message, or None."""
    for m in body.get("messages", []):
        if m.get("role") != "user":
            continue
        for text in texts_of(m.get("content", "")):
            found = MARKER.search(text)
            if found:
                return found.group(1)
        return None
    return None


def working_dir(body):
    """The program's working folder, as its system prompt states it."""
    system = texts_of(body.get("system", ""))
    for m in body.get("messages", []):
        if m.get("role") == "system":
            system += texts_of(m.get("content", ""))
    for text in system:
        found = WORKING_DIR.search(text)
        if found:
            return found.group(1)
    return ""


def answered_blocks(body):
    """Text and tool_use blocks the assistant already gave in this conversation."""
    count = 0
    for m in body.get("messages", []):
        if m.get("role") != "assistant":
            continue
        content = m.get("content")
        if isinstance(content, str):
            count += 1
        elif isinstance(content, list):
            count += sum(1 for b in content if b.get("type") in ("text", "tool_use"))
    return count


def step_index(steps, answered):
    """The step to play. The program merges consecutive assistant messages (a
    turn started by a task notification shows the previous answer joined to
    the one before), so steps are counted by the blocks they gave rather than
    by assistant messages."""
    for index, step in enumerate(steps):
        if answered <= 0:
            return index
        if not step.get("hold") and "error" not in step:
            answered -= sum(1 for b in step.get("blocks", [])
                            if b.get("type", "text") in ("text", "tool_use"))
    return len(steps)


def load_scenario(name):
    for folder in SCENARIO_DIRS:
        path = os.path.join(folder, name + ".json")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                return json.load(f)
    raise LookupError("no scenario named " + name)


def substitute(value, names):
    """Replaces "{cwd}" and friends inside every text of a JSON value."""
    if isinstance(value, str):
        for key, text in names.items():
            value = value.replace("{" + key + "}", text)
        return value
    if isinstance(value, list):
        return [substitute(v, names) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, names) for k, v in value.items()}
    return value


def pieces(text, count):
    """The text cut into `count` nearly equal parts (at least one)."""
    count = max(1, min(count, len(text) or 1))
    size = -(-len(text) // count) if text else 0
    return [text[i:i + size] for i in range(0, len(text), size)] if text else [""]


class Stream:
    """Server-sent events over a chunked response; `alive` turns false when
    the client has gone away."""

    def __init__(self, handler):
        self.handler = handler
        self.alive = True

    def send(self, name, data):
        if not self.alive:
            return
        chunk = f"event: {name}\ndata: {json.dumps(data)}\n\n".encode()
        try:
            self.handler.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.handler.wfile.flush()
        except OSError:
            self.alive = False

    def end(self):
        try:
            self.handler.wfile.write(b"0\r\n\r\n")
            self.handler.wfile.flush()
        except OSError:
            self.alive = False


def block_events(index, block, step_delay):
    """(event name, data, delay before it) of one content block."""
    kind = block.get("type", "text")
    delay = block.get("delay_ms", step_delay) / 1000.0
    deltas = block.get("deltas", 1)
    out = []
    if kind == "text":
        out.append(("content_block_start", {"type": "content_block_start", "index": index,
                                            "content_block": {"type": "text", "text": ""}}, 0))
        for part in pieces(block.get("text", ""), deltas):
            out.append(("content_block_delta", {"type": "content_block_delta", "index": index,
                                                "delta": {"type": "text_delta", "text": part}},
                        delay))
    elif kind == "thinking":
        out.append(("content_block_start", {
            "type": "content_block_start", "index": index,
            "content_block": {"type": "thinking", "thinking": "", "signature": ""}}, 0))
        for part in pieces(block.get("thinking", ""), deltas):
            out.append(("content_block_delta", {
                "type": "content_block_delta", "index": index,
                "delta": {"type": "thinking_delta", "thinking": part}}, delay))
        out.append(("content_block_delta", {
            "type": "content_block_delta", "index": index,
            "delta": {"type": "signature_delta", "signature": "firma-falsa"}}, 0))
    elif kind == "tool_use":
        out.append(("content_block_start", {
            "type": "content_block_start", "index": index,
            "content_block": {"type": "tool_use", "id": block["id"], "name": block["name"],
                              "input": {}}}, 0))
        for part in pieces(json.dumps(block.get("input", {})), deltas):
            out.append(("content_block_delta", {
                "type": "content_block_delta", "index": index,
                "delta": {"type": "input_json_delta", "partial_json": part}}, delay))
    else:
        raise ValueError("unknown block type " + kind)
    out.append(("content_block_stop", {"type": "content_block_stop", "index": index}, 0))
    return out


def final_block(block):
    kind = block.get("type", "text")
    if kind == "text":
        return {"type": "text", "text": block.get("text", "")}
    if kind == "thinking":
        return {"type": "thinking", "thinking": block.get("thinking", ""),
                "signature": "firma-falsa"}
    return {"type": "tool_use", "id": block["id"], "name": block["name"],
            "input": block.get("input", {})}


class MessagesHandler(Handler):
    log_path = sys.argv[2] if len(sys.argv) > 2 else None

    def do_GET(self):
        self.record({"method": "GET", "path": self.path})
        self.send_json(404, NOT_FOUND)

    def do_POST(self):
        try:
            body = json.loads(self.read_body() or b"{}")
        except ValueError:
            body = {}
        path = self.path.split("?")[0]
        name = scenario_of(body) if path.endswith("/v1/messages") else None
        answered = answered_blocks(body)
        entry = {"method": "POST", "path": self.path, "body": body}
        if path.endswith("/count_tokens"):
            self.send_json(200, {"input_tokens": 10})
            return
        if not path.endswith("/v1/messages"):
            self.send_json(404, NOT_FOUND)
            return
        step = None
        index = None
        if name:
            steps = load_scenario(name).get("steps", [])
            index = step_index(steps, answered)
            if index < len(steps):
                step = steps[index]
        if name:
            entry["scenario"] = name
            entry["step"] = index
        self.record(entry)
        if step is None:
            step = {"blocks": [{"type": "text", "text": REPLY}]}
        names = {"cwd": working_dir(body), "scenario": name or "", "step": str(index or 0)}
        step = substitute(step, names)
        self.answer(body, step, f"toolu_{name or 'fijo'}_{index or 0}_")

    def answer(self, body, step, id_prefix):
        model = body.get("model", "")
        if "error" in step:
            error = step["error"]
            self.send_json(error.get("status", 500), {"type": "error", "error": {
                "type": error.get("type", "api_error"),
                "message": error.get("message", "error")}})
            return
        blocks = [dict(b) for b in step.get("blocks", [])]
        if step.get("hold"):
            blocks = [{"type": "text", "text": step.get("text", "…"), "hold": True}]
        for i, block in enumerate(blocks):
            if block.get("type") == "tool_use":
                block.setdefault("id", id_prefix + str(i))
        if not body.get("stream"):
            self.send_json(200, message(model, [final_block(b) for b in blocks]))
            return
        stream = self.start_stream()
        start = message(model, [], None)
        start["usage"] = {"input_tokens": 10, "output_tokens": 1}
        stream.send("message_start", {"type": "message_start", "message": start})
        step_delay = step.get("delay_ms", 0)
        if step.get("hold"):
            self.hold(stream, step.get("text", "…"), step.get("delay_ms", 200))
            return
        for i, block in enumerate(blocks):
            for name, data, delay in block_events(i, block, step_delay):
                if delay:
                    time.sleep(delay)
                stream.send(name, data)
        uses_tools = any(b.get("type") == "tool_use" for b in blocks)
        stream.send("message_delta", {
            "type": "message_delta",
            "delta": {"stop_reason": "tool_use" if uses_tools else "end_turn",
                      "stop_sequence": None},
            "usage": {"output_tokens": 5}})
        stream.send("message_stop", {"type": "message_stop"})
        stream.end()

    def hold(self, stream, text, delay_ms):
        """Streams one text delta after another until the client goes away."""
        stream.send("content_block_start", {"type": "content_block_start", "index": 0,
                                            "content_block": {"type": "text", "text": ""}})
        deadline = time.monotonic() + HOLD_LIMIT_S
        while stream.alive and time.monotonic() < deadline:
            stream.send("content_block_delta", {"type": "content_block_delta", "index": 0,
                                                "delta": {"type": "text_delta", "text": text}})
            time.sleep(delay_ms / 1000.0)
        self.close_connection = True

    def start_stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        return Stream(self)


if __name__ == "__main__":
    serve(MessagesHandler)
