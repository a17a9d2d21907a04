// A thread of tesoro-web's own (a world's feed, a world's metrics) with the
// pipe that stops it: the thread waits on the pipe's read end beside its
// socket, and the owner's destruction writes to it and joins the thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace web {

class FiloFermabile {
 public:
    FiloFermabile() {
        if (pipe2(fermo_, O_CLOEXEC) != 0) fermo_[0] = fermo_[1] = -1;
    }
    ~FiloFermabile() {
        if (fermo_[1] >= 0) {
            char c = 'x';
            ssize_t scritti = write(fermo_[1], &c, 1);
            (void)scritti;
        }
        if (filo_.joinable()) filo_.join();
        for (int fd : fermo_)
            if (fd >= 0) close(fd);
    }
    FiloFermabile(const FiloFermabile&) = delete;
    FiloFermabile& operator=(const FiloFermabile&) = delete;

    // Starts the thread; nothing when the pipe could not be made.
    template <typename Corpo>
    void avvia(Corpo&& corpo) {
        if (fermo_[0] >= 0) filo_ = std::thread(std::forward<Corpo>(corpo));
    }

    // The read end: readable once the thread is to stop.
    int segnale() const { return fermo_[0]; }

 private:
    int fermo_[2] = {-1, -1};
    std::thread filo_;
};

}  // namespace web
