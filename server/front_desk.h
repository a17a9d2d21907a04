// The connection front desk: registration, login and exit requests.
#pragma once

// Thread entry of a connection handler; ptr carries the descriptor.
void* funzione(void* ptr);
