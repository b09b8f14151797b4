"""The states of a coupling side by side: each in a child process of this
command (`coupling DIR --patterns P --only --json`), K at a time, the
threads shared among them.  Psi4's SCF gains little from more threads on
small molecules, so K states of T/K threads each finish sooner than K
states one after another on T threads.

run_in_jobs() returns each pattern's JSON document (its one state), or
raises Refusal with a child's one line.  Every child still running when
the parent stops (an interrupt, a refusal) is terminated.  Needs the
standard library only.
"""

import json
import os
import subprocess
import sys
import time

from .cli import EXIT_LOST_SPINS, EXIT_NOT_MINIMUM, PROG, Refusal

PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHILD = ("import sys; sys.path.insert(0, sys.argv.pop(1)); "
         "from fragmerge_psi4.main import main; sys.exit(main())")
POLL = 0.05   # seconds


def _command(pattern, directory, options, threads):
    return ([sys.executable, "-c", CHILD, PACKAGE_PARENT, "coupling",
             directory, "--patterns", pattern, "--only", "--json",
             "--threads", str(threads)] + options)


def run_in_jobs(patterns, directory, options, jobs, threads, fragmerge):
    """{pattern: document}; options: the method, basis and stability
    arguments."""
    env = dict(os.environ)
    env["PATH"] = os.path.dirname(fragmerge) + os.pathsep + env.get("PATH", "")
    waiting = list(patterns)
    running = {}
    done = {}
    try:
        while waiting or running:
            while waiting and len(running) < jobs:
                p = waiting.pop(0)
                running[p] = subprocess.Popen(
                    _command(p, directory, options, threads), env=env,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for p, proc in list(running.items()):
                if proc.poll() is None:
                    continue
                out, err = proc.communicate()
                del running[p]
                if proc.returncode not in (0, EXIT_LOST_SPINS,
                                           EXIT_NOT_MINIMUM):
                    lines = err.decode("utf-8", "replace").splitlines()
                    why = lines[0] if lines else f"exit {proc.returncode}"
                    prefix = f"{PROG}: "
                    raise Refusal(why[len(prefix):] if why.startswith(prefix)
                                  else why)
                done[p] = json.loads(out.decode("utf-8"))
            time.sleep(POLL)
    finally:
        for proc in running.values():
            proc.terminate()
            proc.wait()
    return done
