#!/usr/bin/env python3
"""Writes the inputs of the assistant-files benchmark under the given folder.

- transcript-10mb.jsonl and transcript-100mb.jsonl: the same block of records
  repeated (user and assistant turns, tool calls with results of a few KiB,
  the program's bookkeeping lines and multi-megabyte request copies), so both
  files end the same way and differ only in length.
- projects/: 1,000 transcripts spread over 20 project folders whose working
  folders exist under work/.
"""
import json
import os
import random
import sys
import uuid

out = sys.argv[1]
rng = random.Random(7)
SESSION = "5f0c1c1e-0000-4000-8000-000000000001"
WORDS = ("repositorio rama commit cambio prueba archivo función error lista valor "
         "nota carpeta resultado texto línea orden").split()


def words(n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def uid():
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))


def stamp(i):
    return "2026-01-01T%02d:%02d:%02d.%03dZ" % (i // 3600 % 24, i // 60 % 60, i % 60, i % 1000)


def line(record):
    return json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n"


def turn(i, cwd):
    """One user message, an assistant text, a tool call and its result."""
    tool = "toolu_%08d" % i
    base = {"isSidechain": False, "sessionId": SESSION, "cwd": cwd, "version": "2.1.348"}
    return [
        line(dict(base, type="user", uuid=uid(), timestamp=stamp(i),
                  message={"role": "user", "content": words(30)})),
        line({"type": "attachment", "uuid": uid(), "timestamp": stamp(i),
              "attachment": {"type": "total_tokens_reminder", "text": words(10)}}),
        line(dict(base, type="assistant", uuid=uid(), timestamp=stamp(i),
                  message={"role": "assistant", "model": "claude-sonnet-4-5",
                           "content": [{"type": "text", "text": words(80)},
                                       {"type": "tool_use", "id": tool, "name": "Bash",
                                        "input": {"command": "ls -la", "description": words(4)}}],
                           "usage": {"input_tokens": 10 + i, "cache_read_input_tokens": 2000,
                                     "cache_creation_input_tokens": 30, "output_tokens": 50}})),
        line(dict(base, type="user", uuid=uid(), timestamp=stamp(i),
                  message={"role": "user", "content": [
                      {"type": "tool_result", "tool_use_id": tool,
                       "content": "\n".join(words(12) for _ in range(rng.randint(20, 60)))}]})),
        line({"type": "tools-used", "tools": ["Bash"], "sessionId": SESSION}),
    ]


def blob(size):
    return line({"type": "api-request-blob", "sessionId": SESSION, "hash": "%064x" % rng.getrandbits(256),
                 "message": {"role": "user", "content": [{"type": "text", "text": "x" * size}]}})


def block(cwd):
    """About 5 MB: 500 turns with a 2 MB request copy in the middle and a 1 MB one
    among the last turns."""
    parts = []
    for i in range(500):
        if i == 250:
            parts.append(blob(2_000_000))
        if i == 490:
            parts.append(blob(1_000_000))
        parts.extend(turn(i, cwd))
    return "".join(parts)


def transcript(path, target):
    cwd = os.path.join(out, "work", "p00")
    with open(path, "w", encoding="utf-8") as fh:
        written = 0
        while written < target:
            text = block(cwd)
            fh.write(text)
            written += len(text.encode("utf-8"))


os.makedirs(os.path.join(out, "work"), exist_ok=True)
transcript(os.path.join(out, "transcript-10mb.jsonl"), 10_000_000)
transcript(os.path.join(out, "transcript-100mb.jsonl"), 100_000_000)

for p in range(20):
    cwd = os.path.join(out, "work", "p%02d" % p)
    os.makedirs(cwd, exist_ok=True)
    folder = os.path.join(out, "projects", cwd.replace("/", "-"))
    os.makedirs(folder, exist_ok=True)
    for s in range(50):
        turns = rng.choice((2, 5, 10, 40))  # a few transcripts pass 128 KiB
        with open(os.path.join(folder, uid() + ".jsonl"), "w", encoding="utf-8") as fh:
            fh.write(line({"type": "ai-title", "aiTitle": words(5), "sessionId": SESSION}))
            for i in range(turns):
                fh.writelines(turn(i, cwd))
