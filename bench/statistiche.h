// Latency samples of a load run and the summary line the bench prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace carico {

struct Sommario {
    std::uint64_t giri = 0;  // round trips measured
    double giri_al_secondo = 0;
    double p50_us = 0, p90_us = 0, p99_us = 0, max_us = 0;
};

// Percentile q (0..1) of samples in microseconds; sorts them.
double percentile(std::vector<std::uint32_t>& campioni_us, double q);

Sommario riassumi(std::vector<std::uint32_t> campioni_us, double secondi);

// "giri=N giri_s=X p50_us=.. p90_us=.. p99_us=.. max_us=.." plus extra.
std::string riga(const Sommario& s, const std::string& extra = "");

}  // namespace carico
