#!/usr/bin/env python3
"""Stand-in for an outside program (powershell, nvidia-smi, net, reg, xdg-open, ...).

Every call appends one JSON line {"argv": [...]} to $TX_FAKE_DIR/<name>.log, then answers from the
rules in $TX_FAKE_DIR/<name>.json: a list of objects, the first whose "match" text occurs in one of
the arguments (or that has no "match") wins. A rule may hold:
  "stdout", "stderr"  text to print            "exit"     exit code (default 0)
  "lines"             lines printed one by one "interval" seconds between those lines
  "sleep"             seconds to wait before exiting (a hang past the caller's limit)
  "binary"            hex bytes written to stdout as they are
  "then"              a further rule used once this one has answered "times" calls
Without a rules file, or with no matching rule, the program prints nothing and exits 1.
"""
import json
import os
import sys
import time


def main():
    name = os.path.basename(sys.argv[1] if len(sys.argv) > 1 else "fake")
    args = sys.argv[2:]
    state = os.environ.get("TX_FAKE_DIR", "")
    if not state:
        sys.exit(1)
    with open(os.path.join(state, name + ".log"), "a", encoding="utf-8") as log:
        log.write(json.dumps({"argv": args}) + "\n")
    try:
        with open(os.path.join(state, name + ".json"), encoding="utf-8") as f:
            rules = json.load(f)
    except (OSError, ValueError):
        sys.exit(1)
    rule = None
    for r in rules:
        m = r.get("match")
        if m is None or any(m in a for a in args):
            rule = r
            break
    if rule is None:
        sys.exit(1)
    # A rule with "times" answers that many calls, then its "then" rule takes over.
    if "times" in rule:
        counter = os.path.join(state, name + ".count." + str(rules.index(rule)))
        try:
            with open(counter) as f:
                used = int(f.read() or 0)
        except OSError:
            used = 0
        with open(counter, "w") as f:
            f.write(str(used + 1))
        if used >= rule["times"]:
            rule = rule.get("then", {"exit": 1})
    out = sys.stdout.buffer
    if "binary" in rule:
        out.write(bytes.fromhex(rule["binary"]))
    if "stdout" in rule:
        out.write(rule["stdout"].encode("utf-8"))
    out.flush()
    if "stderr" in rule:
        sys.stderr.write(rule["stderr"])
        sys.stderr.flush()
    for line in rule.get("lines", []):
        try:
            out.write((line + "\n").encode("utf-8"))
            out.flush()
        except BrokenPipeError:
            sys.exit(1)
        time.sleep(rule.get("interval", 0))
    time.sleep(rule.get("sleep", 0))
    sys.exit(rule.get("exit", 0))


if __name__ == "__main__":
    main()
