// The results printed on standard output are the tool's product: a write
// that fails there (a full disk, a closed descriptor, a reader gone with
// SIGPIPE ignored) fails the run, exit 1 with one line on stderr, instead of
// an exit 0 over results cut short. A reader gone with SIGPIPE at its
// default ends the process by that signal, as for any program in a pipe.
#ifndef NALVOR_TOOLS_STANDARD_OUTPUT_H
#define NALVOR_TOOLS_STANDARD_OUTPUT_H

namespace nalvor_cli {

// Run first: a descriptor 0, 1 or 2 closed by whoever started the tool is
// opened on /dev/null in the direction that fails to be used, so that no
// file the tool opens takes its number (results would go into an output)
// and writes to a closed standard output fail as they should.
void GuardStandardStreams();

// Flushes standard output and returns a_nCode, or 1 after one line on
// stderr when anything written there was lost.
int FinishStandardOutput(int a_nCode);

} // namespace nalvor_cli

#endif
