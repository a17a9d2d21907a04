// A fresh working directory whose account file holds n clear-password
// accounts p0 ... p<n-1> with password "pw", so that logins need no hashing.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "server_process.h"

namespace testsupport {

class CartellaConFolla {
 public:
    explicit CartellaConFolla(int n) : path(make_temp_dir()) {
        std::ofstream f(path + "/utenti.txt", std::ios::binary);
        for (int k = 0; k < n; ++k) f << "p" << k << ":pw\n";
    }
    ~CartellaConFolla() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    CartellaConFolla(const CartellaConFolla&) = delete;
    CartellaConFolla& operator=(const CartellaConFolla&) = delete;
    std::string path;
};

}  // namespace testsupport
