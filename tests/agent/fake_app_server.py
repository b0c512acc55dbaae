#!/usr/bin/python3
# A scriptable stand-in for the Codex CLI's configuration server ("app-server" on standard input
# and output). The script, a JSON file named by ZT_FAKE_SERVER_SCRIPT, lists one entry per request
# in the order they arrive (lines without an "id" are logged, not answered). An entry is
#   {"chunks": ["...", ...], "pause_ms": 20}  written one by one, flushed, with a pause between;
#   {"silent": true}                          never answers again;
#   {"exit": true}                            ends at once;
#   {"flood": N}                              writes N bytes without a line feed.
# In chunks, "{id}" is the request's id and "{home}" the server's CODEX_HOME. Every line received
# is appended to ZT_FAKE_SERVER_LOG, after one line recording the arguments and the folder.
import json
import os
import sys
import time

script = json.load(open(os.environ["ZT_FAKE_SERVER_SCRIPT"]))
log = open(os.environ["ZT_FAKE_SERVER_LOG"], "a")
home = os.environ.get("CODEX_HOME", "")
log.write(json.dumps({"argv": sys.argv[1:], "cwd": os.getcwd(), "home": home,
                      "mode": oct(os.stat(home).st_mode & 0o777) if home else "",
                      "marker": os.environ.get("ZT_FAKE_MARKER", "")}) + "\n")
log.flush()
out = sys.stdout.buffer
silent = False
answered = 0
for raw in sys.stdin.buffer:
    log.write(raw.decode("utf-8", "replace"))
    log.flush()
    if silent:
        continue
    message = json.loads(raw)
    if "id" not in message:
        continue
    entry = script[answered] if answered < len(script) else {"silent": True}
    answered += 1
    if entry.get("exit"):
        sys.exit(0)
    if entry.get("silent"):
        silent = True
        continue
    if "flood" in entry:
        out.write(b"x" * entry["flood"])
        out.flush()
        continue
    for index, chunk in enumerate(entry["chunks"]):
        if index:
            time.sleep(entry.get("pause_ms", 20) / 1000)
        text = chunk.replace("{id}", str(message["id"])).replace("{home}", home)
        out.write(text.encode())
        out.flush()
