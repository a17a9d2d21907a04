// Starting the server's detached threads.
#pragma once

// Starts fn(arg) in a detached thread with a modest stack and the interrupt
// signal blocked, so that only the main thread ever takes it. Returns false
// when the thread cannot be created.
bool avvia_thread_staccato(void* (*fn)(void*), void* arg);

// Makes every thread of the process allocate from a few shared malloc arenas
// instead of one arena each. Called once, before the first thread starts.
void limita_arene_malloc();
