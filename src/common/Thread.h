// common/Thread.h — starting a thread that nobody joins. The server's threads
// (accept, downloads, autosave, saves, signals) all start here, so a system
// out of threads is a value to handle, never an exception that ends the process.
#pragma once
#include <functional>

// Starts fn on a detached thread; false when no thread could be started.
bool StartDetached(std::function<void()> fn);
