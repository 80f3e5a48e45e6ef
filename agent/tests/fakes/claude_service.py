#!/usr/bin/env python3
"""A stand-in for the assistant's messages service on 127.0.0.1.

Answers POST /v1/messages with one fixed text (the first argument), streamed
as server-sent events when the request asks for a stream, else as one JSON
message. Every request is appended to the log file given as the second
argument.
"""
import json
import sys

from loopback import Handler, serve

REPLY = sys.argv[1] if len(sys.argv) > 1 else "hola"
NOT_FOUND = {"type": "error", "error": {"type": "not_found_error", "message": "no"}}


def message(model):
    return {
        "id": "msg_fake",
        "type": "message",
        "role": "assistant",
        "model": model,
        "content": [{"type": "text", "text": REPLY}],
        "stop_reason": "end_turn",
        "stop_sequence": None,
        "usage": {"input_tokens": 10, "output_tokens": 5},
    }


def events(model):
    start = message(model)
    start["content"] = []
    start["stop_reason"] = None
    start["usage"] = {"input_tokens": 10, "output_tokens": 1}
    return [
        ("message_start", {"type": "message_start", "message": start}),
        ("content_block_start", {"type": "content_block_start", "index": 0,
                                 "content_block": {"type": "text", "text": ""}}),
        ("content_block_delta", {"type": "content_block_delta", "index": 0,
                                 "delta": {"type": "text_delta", "text": REPLY}}),
        ("content_block_stop", {"type": "content_block_stop", "index": 0}),
        ("message_delta", {"type": "message_delta",
                           "delta": {"stop_reason": "end_turn", "stop_sequence": None},
                           "usage": {"output_tokens": 5}}),
        ("message_stop", {"type": "message_stop"}),
    ]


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
        self.record({"method": "POST", "path": self.path, "body": body})
        path = self.path.split("?")[0]
        if path.endswith("/count_tokens"):
            self.send_json(200, {"input_tokens": 10})
        elif not path.endswith("/v1/messages"):
            self.send_json(404, NOT_FOUND)
        elif body.get("stream"):
            stream = "".join(f"event: {name}\ndata: {json.dumps(data)}\n\n"
                             for name, data in events(body.get("model", "")))
            self.send_bytes(200, stream.encode(), "text/event-stream")
        else:
            self.send_json(200, message(body.get("model", "")))


if __name__ == "__main__":
    serve(MessagesHandler)
