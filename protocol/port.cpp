#include "port.h"

namespace protocol {

bool parse_port(const char* text, std::uint16_t& port) {
    if (text == nullptr || *text == '\0') return false;
    std::uint32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
        // Stop before the value can overflow, however many digits follow.
        if (value > 65535) return false;
    }
    if (value == 0) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace protocol
