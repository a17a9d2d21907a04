// The door with the host's loopback trusted as a proxy (as for the SSH
// door): a crowd of 1,030 busy connections from 127.0.0.1 without headers,
// and the honest players coming through 127.0.0.1 too, each named by its
// PROXY header. The players are never closed for the crowd, even on a
// machine whose cores are all taken, where the server's handlers are slow
// to read the headers that have come and to let closed descriptors go.
// Slow-labelled for its crowd of connections.
#include "door_helpers.h"

using namespace porta_test;

TEST(DoorProxy, ABusyCrowdOnTheTrustedLoopbackLeavesThePlayersItRelaysAlone) {
    folla_e_onesti(Folla{"HostLoopbackTrustedAsTheDoor", "127.0.0.1", true});
}
