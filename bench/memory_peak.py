#!/usr/bin/env python3
"""memory_peak.py - runs a command and reports its peak memory from /proc.

usage: bench/memory_peak.py [--interval-ms MS] CMD [ARGS...]

Samples /proc/PID/status every MS milliseconds (default 0.5) while the command
runs and prints, in MiB, VmHWM (the kernel's own peak of the resident set) and
the largest RssAnon and RssFile seen. Anonymous memory is what the process
allocates; file pages are mapped or cached input that the kernel can drop.
Exits with the command's status.
"""
import os
import sys
import time


def sample(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                key, _, value = line.partition(":")
                if key in ("VmHWM", "RssAnon", "RssFile"):
                    fields[key] = int(value.split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return fields


def main():
    args = sys.argv[1:]
    interval = 0.0005
    if len(args) >= 2 and args[0] == "--interval-ms":
        interval = float(args[1]) / 1000
        args = args[2:]
    if not args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(args[0], args)
        finally:
            os._exit(127)
    peak = {"VmHWM": 0, "RssAnon": 0, "RssFile": 0}
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        for key, value in sample(pid).items():
            peak[key] = max(peak[key], value)
        time.sleep(interval)
    print(" ".join(f"{key} {peak[key] / 1024:.1f} MiB" for key in ("VmHWM", "RssAnon", "RssFile")),
          file=sys.stderr)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
