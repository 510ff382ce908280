#pragma once

// Raises the process's soft limit on open files (RLIMIT_NOFILE) to its hard limit, so that connections
// others open to it (the overlay's pages, or programs that only pretend to be) cannot use up the
// descriptors its own connections to the platforms need. Called once, early in a program's start; a system
// without such limits (Windows) has nothing to raise. False when the limit could not be read or raised;
// the program goes on with the one it has.
bool raiseOpenFileLimit();
