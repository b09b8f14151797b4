"""The entry point of fragmerge-psi4: `fragmerge-psi4 FCHK ...` runs
command.py, `fragmerge-psi4 coupling ...` coupling_command.py, both through
cli.run_command() (a stop signal or a closed output pipe ends them as
command-line tools end).

This is the one place that asks for numpy before anything imports it, so
that a Python without numpy gets one line instead of a traceback.
"""

import sys

from .cli import fail, numpy_missing, run_command


def _dispatch(argv):
    why = numpy_missing()
    if why:
        return fail(why)
    # numpy is there: the commands import it at their top
    from . import command, coupling_command
    if argv[:1] == ["coupling"]:
        return coupling_command.main(argv[1:])
    return command.main(argv)


def main(argv=None):
    return run_command(_dispatch, sys.argv[1:] if argv is None else list(argv))
