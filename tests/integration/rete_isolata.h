// Network namespaces joined by veth pairs, for tests of a peer whose
// network vanishes: the server runs in a namespace of its own, each player
// in another, and a player's link can be taken down so that its packets are
// lost without a FIN or a reset, as when a laptop is closed or a NAT forgets
// the flow. Only 127.0.0.0/8 addresses are used, inside the namespaces.
// Needs root and the ip command; disponibile() says whether it was built.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

class ReteIsolata {
 public:
    // A server namespace and one namespace per player. Player k has the
    // address 127.0.0.(2 + k) on its veth; the server has 127.0.0.1 on each
    // of its ends.
    explicit ReteIsolata(int giocatori) : base_("tsr" + std::to_string(getpid())) {
        if (geteuid() != 0) {
            motivo_ = "needs root (network namespaces)";
            return;
        }
        if (std::system("command -v ip >/dev/null 2>&1") != 0) {
            motivo_ = "needs the ip command (iproute2)";
            return;
        }
        originale_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        bool ok = originale_ >= 0 && ip({"netns", "add", server()}) &&
                  ip({"netns", "exec", server(), "sysctl", "-qw", "net.ipv4.conf.all.route_localnet=1"});
        for (int k = 0; ok && k < giocatori; ++k) {
            const std::string ns = giocatore(k), lato_s = base_ + "s" + std::to_string(k), lato_g = veth(k);
            const std::string indirizzo = "127.0.0." + std::to_string(2 + k) + "/32";
            ok = ip({"netns", "add", ns}) &&
                 ip({"netns", "exec", ns, "sysctl", "-qw", "net.ipv4.conf.all.route_localnet=1"}) &&
                 ip({"link", "add", lato_s, "netns", server(), "type", "veth", "peer", "name", lato_g, "netns", ns}) &&
                 ip({"-n", server(), "addr", "add", "127.0.0.1/32", "dev", lato_s}) &&
                 ip({"-n", ns, "addr", "add", indirizzo, "dev", lato_g}) &&
                 ip({"-n", server(), "link", "set", lato_s, "up"}) && ip({"-n", ns, "link", "set", lato_g, "up"}) &&
                 ip({"-n", server(), "route", "add", indirizzo, "dev", lato_s}) &&
                 ip({"-n", ns, "route", "add", "127.0.0.1/32", "dev", lato_g});
            if (ok) ++creati_;
        }
        if (!ok) motivo_ = "could not build the namespaces with ip";
    }
    ~ReteIsolata() {
        torna();
        for (int k = 0; k < creati_ + 1; ++k) ip({"netns", "del", giocatore(k)});
        ip({"netns", "del", server()});
        if (originale_ >= 0) close(originale_);
    }
    ReteIsolata(const ReteIsolata&) = delete;
    ReteIsolata& operator=(const ReteIsolata&) = delete;

    bool disponibile() const { return motivo_.empty(); }
    const std::string& motivo() const { return motivo_; }
    std::string server() const { return base_ + "-srv"; }
    std::string giocatore(int k) const { return base_ + "-g" + std::to_string(k); }
    std::string indirizzo(int k) const { return "127.0.0." + std::to_string(2 + k); }

    // This thread enters the namespace: sockets it makes from now on belong
    // there (a server forked now runs there). torna() comes back.
    bool entra(const std::string& ns) {
        const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return ok;
    }
    void torna() {
        if (originale_ >= 0) setns(originale_, CLONE_NEWNET);
    }

    // Takes player k's link down: from now on nothing passes either way.
    bool scollega(int k) { return ip({"-n", giocatore(k), "link", "set", veth(k), "down"}); }

 private:
    std::string veth(int k) const { return base_ + "g" + std::to_string(k); }
    // Runs ip with the words (names of our own, never shell text from outside).
    static bool ip(std::initializer_list<std::string> parole) {
        std::string comando = "timeout 10 ip";
        for (const std::string& p : parole) {
            comando += ' ';
            comando += p;
        }
        comando += " >/dev/null 2>&1";
        return std::system(comando.c_str()) == 0;
    }
    std::string base_;
    std::string motivo_;
    int originale_ = -1;
    int creati_ = 0;
};

}  // namespace testsupport
