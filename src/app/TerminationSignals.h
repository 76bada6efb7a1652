// What the program does on SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C in the
// terminal, a logout): it ends the way "quit" does, through the main loop
// and the orderly shutdown, so the game is saved and the engines stopped.
//
// The handler itself only notes the signal and writes one byte to a pipe
// (both safe inside a handler); a watcher thread reading that pipe wakes the
// main loop, which may be asleep in the window library's event wait. A
// second signal while the program is already ending ends it at once.
#pragma once

namespace kivra {

// Installs the handlers and starts the watcher thread; false (logged) when
// the pipe or the thread could not be made, the handlers then left as they
// were. Called once the window library runs (the watcher wakes its loop).
bool installTerminationHandlers();
// Puts the previous handlers back and stops the watcher thread. Called before
// the window library ends.
void removeTerminationHandlers();
// The signal that asked the program to end; 0 while none did.
int terminationSignal();
// Wakes the main loop from inside a signal handler (through the watcher
// thread, as a termination signal does); does nothing while the handlers are
// not installed. Safe inside a handler.
void wakeMainLoopFromSignal();

}  // namespace kivra
