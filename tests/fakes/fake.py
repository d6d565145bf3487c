#!/usr/bin/env python3
"""Stand-in for an outside program (powershell, nvidia-smi, net, reg, xdg-open, ...).

Every call appends one JSON line {"argv": [...]} to $TX_FAKE_DIR/<name>.log, then answers from the
rules in $TX_FAKE_DIR/<name>.json: a list of objects, the first whose "match" text occurs in one of
the arguments (or that has no "match") wins. A rule may hold:
  "stdout", "stderr"  text to print            "exit"     exit code (default 0)
  "lines"             lines printed one by one "interval" seconds between those lines
  "sleep"             seconds to wait before exiting (a hang past the caller's limit)
  "gate"              a file name in $TX_FAKE_DIR: answer only once the test has made that file
                      (at most 60 s), so a test sees the waiting state however slow the machine
  "hold"              likewise, but after answering: exit only once the test has made that file
  "binary"            hex bytes written to stdout as they are
  "then"              a further rule used once this one has answered "times" calls
  "model"             "powercfg" or "sc": answer as a small model of that program that remembers
                      its state between calls in $TX_FAKE_DIR/<name>.state.json (see below)
Without a rules file, or with no matching rule, the program prints nothing and exits 1.

The powercfg model ({"model": "powercfg", "schemes": [[guid, name], ...], "active": guid}) knows
/getactivescheme, /list, /setactive (refused for a scheme it does not hold) and -duplicatescheme;
every other command succeeds. The sc model ({"model": "sc", "services": {name: "RUNNING" or
"STOPPED"}}) knows query, stop and start, each refused for an unknown service or one already in
the wanted state; names are compared without regard to letter case, as Windows does.
"""
import fcntl
import json
import os
import sys
import time
import uuid


def powercfg_model(rule, state, args):
    """(stdout, exit) of the powercfg model; changes state in place."""
    if "schemes" not in state:
        state["schemes"] = [list(s) for s in rule.get("schemes", [])]
        state["active"] = rule.get("active", state["schemes"][0][0] if state["schemes"] else "")
    names = {g.lower(): n for g, n in state["schemes"]}
    cmd = args[0].lower() if args else ""
    if cmd == "/getactivescheme":
        active = state["active"]
        return "Power Scheme GUID: %s  (%s)\r\n" % (active, names.get(active.lower(), "")), 0
    if cmd == "/list":
        out = "\r\nExisting Power Schemes (* Active)\r\n-----------------------------------\r\n"
        for g, n in state["schemes"]:
            out += "Power Scheme GUID: %s  (%s)%s\r\n" % (g, n, " *" if g.lower() == state["active"].lower() else "")
        return out, 0
    if cmd == "/setactive":
        if len(args) < 2 or args[1].lower() not in names:
            return "The power scheme, subgroup or setting specified does not exist.\r\n", 1
        state["active"] = args[1].lower()
        return "", 0
    if cmd == "-duplicatescheme":
        if len(args) < 2 or args[1].lower() not in names:
            return "The power scheme, subgroup or setting specified does not exist.\r\n", 1
        guid = str(uuid.uuid4())
        state["schemes"].append([guid, names[args[1].lower()]])
        return "Power Scheme GUID: %s  (%s)\r\n" % (guid, names[args[1].lower()]), 0
    return "", 0


def sc_model(rule, state, args):
    """(stdout, exit) of the sc model; changes state in place."""
    if "services" not in state:
        state["services"] = {k.lower(): v for k, v in rule.get("services", {}).items()}
    services = state["services"]
    if len(args) < 2:
        return "", 1
    cmd, name = args[0].lower(), args[1]
    key = name.lower()
    if key not in services:
        return "[SC] OpenService FAILED 1060:\r\n\r\nThe specified service does not exist as an installed service.\r\n", 1
    if cmd == "query":
        code = 4 if services[key] == "RUNNING" else 1
        return ("\r\nSERVICE_NAME: %s\r\n        TYPE               : 20  WIN32_SHARE_PROCESS\r\n"
                "        STATE              : %d  %s\r\n" % (name, code, services[key])), 0
    if cmd == "stop":
        if services[key] != "RUNNING":
            return "[SC] ControlService FAILED 1062:\r\n\r\nThe service has not been started.\r\n", 1
        services[key] = "STOPPED"
        return "\r\nSERVICE_NAME: %s\r\n        STATE              : 3  STOP_PENDING\r\n" % name, 0
    if cmd == "start":
        if services[key] == "RUNNING":
            return "[SC] StartService FAILED 1056:\r\n\r\nAn instance of the service is already running.\r\n", 1
        services[key] = "RUNNING"
        return "\r\nSERVICE_NAME: %s\r\n        STATE              : 2  START_PENDING\r\n" % name, 0
    return "", 1


MODELS = {"powercfg": powercfg_model, "sc": sc_model}


def run_model(name, rule, state_dir, args):
    """Answers from a model; the state file is locked, read, changed and replaced whole, so
    concurrent calls and a caller killed mid-way never leave half a state."""
    path = os.path.join(state_dir, name + ".state.json")
    with open(path + ".lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            with open(path, encoding="utf-8") as f:
                state = json.load(f)
        except (OSError, ValueError):
            state = {}
        out, code = MODELS[rule["model"]](rule, state, args)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(state, f)
        os.replace(path + ".tmp", path)
    sys.stdout.write(out)
    sys.stdout.flush()
    sys.exit(code)


def wait_for_file(folder, name, limit=60):
    path = os.path.join(folder, os.path.basename(name))
    deadline = time.monotonic() + limit
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.05)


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
    if "gate" in rule:
        wait_for_file(state, rule["gate"])
    if "model" in rule:
        run_model(name, rule, state, args)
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
    if "hold" in rule:
        wait_for_file(state, rule["hold"])
    time.sleep(rule.get("sleep", 0))
    sys.exit(rule.get("exit", 0))


if __name__ == "__main__":
    main()
