/*
 * Turns latency samples into a summary of nearest-rank percentiles, maximum and rate, then formats
 * that summary as one line of text.
 */
#include "statistiche.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace carico {

double percentile(std::vector<std::uint32_t>& campioni_us, double q) {
    if (campioni_us.empty()) return 0;
    std::sort(campioni_us.begin(), campioni_us.end());
    // Nearest rank, counted from 1 and then shifted to an index: 5 samples at q 0.50 give
    // ceil(2.5) = 3, so index 2.
    auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(campioni_us.size())));
    if (i > 0) --i;
    return campioni_us[std::min(i, campioni_us.size() - 1)];
}

Sommario riassumi(std::vector<std::uint32_t> campioni_us, double secondi) {
    Sommario s;
    s.giri = campioni_us.size();
    s.giri_al_secondo = secondi > 0 ? static_cast<double>(s.giri) / secondi : 0;
    s.p50_us = percentile(campioni_us, 0.50);
    s.p90_us = percentile(campioni_us, 0.90);
    s.p99_us = percentile(campioni_us, 0.99);
    // The last element is the maximum only because percentile has already sorted this local copy.
    s.max_us = campioni_us.empty() ? 0 : campioni_us.back();
    return s;
}

std::string riga(const Sommario& s, const std::string& extra) {
    char buf[256];
    snprintf(buf, sizeof buf, "giri=%llu giri_s=%.0f p50_us=%.0f p90_us=%.0f p99_us=%.0f max_us=%.0f",
             static_cast<unsigned long long>(s.giri), s.giri_al_secondo, s.p50_us, s.p90_us, s.p99_us, s.max_us);
    std::string r = buf;
    if (!extra.empty()) r += " " + extra;
    return r;
}

}  // namespace carico
