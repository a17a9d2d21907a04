// The door with the host's loopback trusted as a proxy (as for the SSH
// door): a crowd of 1,030 busy connections from 127.0.0.1 without headers,
// and the honest players coming through 127.0.0.1 too, each named by its
// PROXY header. Slow-labelled: on a machine whose cores are all taken it
// does not always hold (see the closing notes of the branch that added it).
#include "door_helpers.h"

using namespace porta_test;

TEST(DoorProxy, ABusyCrowdOnTheTrustedLoopbackLeavesThePlayersItRelaysAlone) {
    folla_e_onesti(Folla{"HostLoopbackTrustedAsTheDoor", "127.0.0.1", true});
}
