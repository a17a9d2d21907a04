// The TCP port argument of the programs' command lines.
#pragma once

#include <cstdint>

namespace protocol {

// Reads text as a port: decimal digits only (no blanks, sign or anything after
// them) giving a value from 1 to 65535. Leading zeros are allowed. Returns false,
// leaving port unchanged, for anything else: an empty text, 0, a larger number,
// letters, or a host address typed in the port's place.
bool parse_port(const char* text, std::uint16_t& port);

}  // namespace protocol
