// Polling a condition with a deadline: for the tests that wait on something
// they can only look at (a page's answer, a file), never on a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Polls pred until it holds or the deadline passes; the last look decides.
template <typename F>
bool entro(std::chrono::milliseconds deadline, F pred) {
    const auto fine = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < fine) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

}  // namespace testsupport
