/*
 * Hashes a password under a fresh yescrypt salt, which libcrypt draws itself when given no random
 * bytes, and prints the result.
 */
#include <crypt.h>

#include <cstdio>

#include "modalita.h"

namespace carico {

int hash(const std::string& password) {
    char sale[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$y$", 0, nullptr, 0, sale, sizeof sale) == nullptr) return 1;
    crypt_data dati{};
    const char* h = crypt_rn(password.c_str(), sale, &dati, sizeof dati);
    // A result starting with '*' is crypt's failure token, not a hash.
    if (h == nullptr || h[0] == '*') return 1;
    printf("%s\n", h);
    return 0;
}

}  // namespace carico
