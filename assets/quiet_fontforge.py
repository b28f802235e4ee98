"""FontForge's own chatter kept off the build's output.

FontForge writes notes to standard error from its C code as it loads ("Program root: /usr") and
as it opens or writes a face (tables it ignores, glyph names it would map elsewhere); none of
them needs reading. Everything the process writes to standard error inside `quiet()` is held
back and shown only when the step fails.
"""
import contextlib
import os
import sys
import tempfile


@contextlib.contextmanager
def quiet():
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as held:
        os.dup2(held.fileno(), 2)
        try:
            yield
        except BaseException:
            sys.stderr.flush()
            os.dup2(saved, 2)
            held.seek(0)
            sys.stderr.write(held.read().decode(errors="replace"))
            raise
        finally:
            sys.stderr.flush()
            os.dup2(saved, 2)
            os.close(saved)
