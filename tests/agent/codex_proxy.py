#!/usr/bin/python3
# Stands in a test bundle for the desktop application's CLI and runs the real one (ZT_PROXY_CODEX)
# behind it, passing every line through, so a test can act at an exact moment of a real import:
#   ZT_PROXY_MODE=edit-during-rehearsal   the user edits ZT_PROXY_EDIT as the rehearsal writes;
#   ZT_PROXY_MODE=edit-before-real-write  the user edits it just before the real write arrives;
#   ZT_PROXY_MODE=drop-user-layer         the real folder's server reports no user layer.
import json
import os
import signal
import subprocess
import sys
import threading

mode = os.environ.get("ZT_PROXY_MODE", "")
edit = os.environ.get("ZT_PROXY_EDIT", "")
rehearsal = "zorvel-desktop-" in os.environ.get("CODEX_HOME", "")
child = subprocess.Popen([os.environ["ZT_PROXY_CODEX"]] + sys.argv[1:],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)


# The application ends a server by signalling it and waiting for it, then removes its folder. The
# real CLI behind this stand-in must be gone by then too, or it may still write into that folder:
# the signal is passed on, and the stand-in ends once the CLI has (below).
signal.signal(signal.SIGTERM, lambda signum, frame: child.terminate())


def answers():
    for line in child.stdout:
        if mode == "drop-user-layer" and not rehearsal:
            message = json.loads(line)
            result = message.get("result") if isinstance(message, dict) else None
            if isinstance(result, dict) and "layers" in result:
                result["layers"] = [layer for layer in result["layers"]
                                    if layer.get("name", {}).get("type") != "user"]
                line = (json.dumps(message) + "\n").encode()
        sys.stdout.buffer.write(line)
        sys.stdout.buffer.flush()
    # The CLI has closed its output: nothing more can pass through.
    status = child.wait()
    os._exit(status if status >= 0 else 128 - status)


reader = threading.Thread(target=answers, daemon=True)
reader.start()
for line in sys.stdin.buffer:
    if b'"config/batchWrite"' in line and (
            (mode == "edit-during-rehearsal" and rehearsal) or
            (mode == "edit-before-real-write" and not rehearsal)):
        with open(edit, "ab") as target:
            target.write(b"\nsandbox_mode = \"read-only\"\n")
    child.stdin.write(line)
    child.stdin.flush()
child.stdin.close()
child.wait()
reader.join()
