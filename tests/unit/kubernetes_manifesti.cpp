// The objects the manifesti command writes: what each container may do
// (only the SSH door's sshd runs as root, with a short list of
// capabilities), which ports reach the host, and what reads the world list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifesti.h"

namespace {

const std::vector<protocol::Mondo> MONDI = {{"uno", "localhost", 5001}, {"due", "localhost", 5002}};

std::vector<std::string> documenti(const std::string& yaml) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i <= yaml.size()) {
        std::size_t fine = yaml.find("\n---\n", i);
        if (fine == std::string::npos) fine = yaml.size();
        // Each document with its last line's end, which the separator took.
        r.push_back(yaml.substr(i, fine - i) + "\n");
        i = fine + 5;
    }
    return r;
}

// The one document of that kind and name ("" when there is none or more).
std::string oggetto(const std::string& yaml, const std::string& tipo, const std::string& nome) {
    std::string trovato;
    int quanti = 0;
    for (const std::string& d : documenti(yaml)) {
        if (d.find("kind: " + tipo + "\n") != std::string::npos &&
            d.find("metadata:\n  name: " + nome + "\n") != std::string::npos) {
            trovato = d;
            ++quanti;
        }
    }
    return quanti == 1 ? trovato : "";
}

std::size_t conta(const std::string& testo, const std::string& cercato) {
    std::size_t n = 0;
    for (std::size_t i = testo.find(cercato); i != std::string::npos; i = testo.find(cercato, i + 1)) ++n;
    return n;
}

TEST(Manifesti, EveryContainerDropsItsPrivilegesAndOnlyTheDoorRunsAsRoot) {
    const std::string yaml = manifesti::scrivi(MONDI, {});
    struct Caso {
        const char* nome;
        bool root;
    };
    const Caso casi[] = {{"mondo-uno", false}, {"mondo-due", false}, {"tesoro-web", false}, {"tesoro-porta", true}};
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const std::string d = oggetto(yaml, "Deployment", c.nome);
        ASSERT_FALSE(d.empty());
        EXPECT_EQ(conta(d, "replicas: 1\n"), 1U);
        EXPECT_EQ(conta(d, "allowPrivilegeEscalation: false\n"), 1U);
        EXPECT_EQ(conta(d, "readOnlyRootFilesystem: true\n"), 1U);
        EXPECT_EQ(conta(d, "drop: [\"ALL\"]\n"), 1U);
        EXPECT_EQ(conta(d, "livenessProbe:\n"), 1U);
        EXPECT_EQ(conta(d, "readinessProbe:\n"), 1U);
        if (c.root) {
            EXPECT_EQ(conta(d, "runAsUser: 0\n"), 1U);
            EXPECT_EQ(conta(d, "runAsNonRoot: false\n"), 1U);
            EXPECT_EQ(conta(d, "add: [\"CHOWN\", \"FOWNER\", \"KILL\", \"SETGID\", \"SETUID\", \"SYS_CHROOT\"]\n"), 1U);
        } else {
            EXPECT_EQ(conta(d, "runAsNonRoot: true\n"), 1U);
            EXPECT_EQ(conta(d, "runAsUser: 10000\n"), 1U);
            EXPECT_EQ(conta(d, "runAsUser: 0"), 0U);
            EXPECT_EQ(conta(d, "add:"), 0U);
        }
    }
}

TEST(Manifesti, OnlyThePortsAskedForReachTheHost) {
    EXPECT_EQ(conta(manifesti::scrivi(MONDI, {}), "hostPort:"), 0U);
    manifesti::Scelte s;
    s.porte_host = true;
    s.web_porta_host = 8080;
    s.ssh_porta_host = 2222;
    const std::string yaml = manifesti::scrivi(MONDI, s);
    EXPECT_EQ(conta(yaml, "hostPort:"), 4U);
    EXPECT_EQ(conta(oggetto(yaml, "Deployment", "mondo-uno"), "hostPort: 5001\n"), 1U);
    EXPECT_EQ(conta(oggetto(yaml, "Deployment", "mondo-due"), "hostPort: 5002\n"), 1U);
    EXPECT_EQ(conta(oggetto(yaml, "Deployment", "tesoro-web"), "hostPort: 8080\n"), 1U);
    const std::string porta = oggetto(yaml, "Deployment", "tesoro-porta");
    EXPECT_EQ(conta(porta, "containerPort: 2222\n          hostPort: 2222\n"), 1U);
    // The metrics port stays inside the pods: its Service reaches it by number.
    EXPECT_EQ(conta(yaml, "containerPort: 9464"), 0U);
    EXPECT_EQ(conta(oggetto(yaml, "Service", "tesoro-porta"), "port: 22\n    targetPort: 2222\n"), 1U);
}

TEST(Manifesti, TheDoorAndThePageReadTheListOfTheConfigMap) {
    const std::string yaml = manifesti::scrivi(MONDI, {});
    EXPECT_EQ(conta(oggetto(yaml, "ConfigMap", "tesoro-mondi"), "    uno mondo-uno 5001\n    due mondo-due 5002\n"),
              1U);
    const std::string web = oggetto(yaml, "Deployment", "tesoro-web");
    const std::string porta = oggetto(yaml, "Deployment", "tesoro-porta");
    EXPECT_EQ(conta(web, "configMap:\n          name: tesoro-mondi\n"), 1U);
    EXPECT_EQ(conta(porta, "configMap:\n          name: tesoro-mondi\n"), 1U);
    EXPECT_EQ(conta(porta, "mountPath: /etc/tesoro/elenco\n          readOnly: true\n"), 1U);
    // The host key on a claim of its own; /run in a volume whose name is the
    // door's alone (podman makes an empty directory a host volume of that
    // name, which pods naming it alike would share).
    EXPECT_FALSE(oggetto(yaml, "PersistentVolumeClaim", "tesoro-porta-chiavi").empty());
    EXPECT_EQ(conta(porta, "claimName: tesoro-porta-chiavi\n"), 1U);
    EXPECT_EQ(conta(porta, "- name: tesoro-porta-run\n        emptyDir:"), 1U);
    EXPECT_EQ(conta(yaml, "- name: run\n"), 0U);
}

}  // namespace
