// A signal that ends tuneblk (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU, SIGXFSZ) first removes the temporary files of the outputs not yet complete, then ends
// the process by that signal as before. Commands that handle signals themselves (play) install
// their own handlers over these.
#pragma once

namespace tuneblk {

// Signals inherited as ignored stay ignored.
void remove_temporaries_on_signals();

}  // namespace tuneblk
