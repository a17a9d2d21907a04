// The client's side of the connection: connecting, and the reads that every
// exchange uses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "address.h"

// Resolves host (a name or a dotted IPv4 address) and connects to porta.
// Every failure ends the process with status 1 and a one-line report.
int connetti(const char* host, std::uint16_t porta);

// One read of at most massimo bytes into buffer. A failed read is fatal with
// messaggio_errore; a read that gets no byte because the server has closed or
// reset the connection reports it and ends the client. Returns the bytes read
// (at least 1).
std::size_t leggiMessaggio(int sock, void* buffer, std::size_t massimo, const char* messaggio_errore);

// Reads until buffer holds n bytes, of which gia are already there.
void completaMessaggio(int sock, void* buffer, std::size_t gia, std::size_t n, const char* messaggio_errore);

// The next byte on sock, left there for the next read (waits for it).
char sbirciaByte(int sock, const char* messaggio_errore);

// True when a byte arrives on sock within ms milliseconds.
bool arrivaEntro(int sock, int ms);

// Drops every byte already waiting on sock, without waiting for more.
// Returns true when byte was among them.
bool scartaInAttesa(int sock, char byte);

// "Il server è andato OFFLINE" and exit status 0.
[[noreturn]] void serverOffline();
