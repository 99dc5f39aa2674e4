#pragma once

// How long a test waits for what it needs before it fails: a process to come
// or go, a worker's or the daemon's answer, a reply over a socket, a window
// shown or closed, an event that the program posts. It bounds a test that
// would otherwise hang; it is not a time anything is expected to take, since
// a wait ends as soon as what it waits for is there. A loaded machine running
// the sanitized build takes many times what an idle one does, so a wait that
// would fail there fails for the machine, not for the program: the bound is
// wide, and no test asserts that something came sooner.
inline constexpr int Patience = 60000;
