#include "manifesti.h"

#include <string_view>

namespace manifesti {

namespace {

// The probe that asks a pod's own HTTP port, never the game's front desk.
std::string sonda(int porta, const char* percorso, int ritardo, int periodo) {
    return "          exec:\n            command: [\"tesoro-sonda\", \"" + std::to_string(porta) + "\", \"" + percorso +
           "\"]\n          initialDelaySeconds: " + std::to_string(ritardo) +
           "\n          periodSeconds: " + std::to_string(periodo) +
           "\n          timeoutSeconds: 6\n          failureThreshold: 3\n";
}

// What every container of ours runs with: no root, no privileges, the
// image read-only.
constexpr const char* SICUREZZA_POD =
    "      securityContext:\n        runAsNonRoot: true\n        runAsUser: 10000\n        runAsGroup: 10000\n"
    "        fsGroup: 10000\n";
constexpr const char* SICUREZZA_CONTENITORE =
    "        securityContext:\n          allowPrivilegeEscalation: false\n          readOnlyRootFilesystem: true\n"
    "          capabilities:\n            drop: [\"ALL\"]\n";

std::string etichette(std::string_view rientro, std::string_view componente, std::string_view istanza) {
    std::string r(rientro);
    return r + "app.kubernetes.io/name: tesoro\n" + r + "app.kubernetes.io/component: " + std::string(componente) +
           "\n" + r + "app.kubernetes.io/instance: " + std::string(istanza) + "\n";
}

// A container's port list: only the port published on the host, if any.
// Services reach the others by number; a port declared without a host port
// would be published on the host all the same by some engines (podman 4),
// where two worlds' metrics ports would then clash.
std::string porte(const char* nome, int contenitore, int host) {
    if (host <= 0) return "";
    return "        ports:\n        - name: " + std::string(nome) +
           "\n          containerPort: " + std::to_string(contenitore) +
           "\n          hostPort: " + std::to_string(host) + "\n          protocol: TCP\n";
}

std::string richiesta(const protocol::Mondo& m, const Scelte& s) {
    const std::string n = nome_oggetto(m);
    return "apiVersion: v1\nkind: PersistentVolumeClaim\nmetadata:\n  name: " + n + "-dati\n  labels:\n" +
           etichette("    ", "mondo", n) +
           "spec:\n  accessModes: [\"ReadWriteOnce\"]\n  resources:\n    requests:\n      storage: " + s.spazio_dati +
           "\n";
}

// One world: one replica and, when it is replaced, the old one gone first,
// since a world is one process that owns its files.
std::string deployment_mondo(const protocol::Mondo& m, const Scelte& s) {
    const std::string n = nome_oggetto(m);
    const std::string p = std::to_string(m.porta);
    return "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: " + n + "\n  labels:\n" +
           etichette("    ", "mondo", n) + "spec:\n  replicas: 1\n  strategy:\n    type: Recreate\n  selector:\n" +
           "    matchLabels:\n" + etichette("      ", "mondo", n) + "  template:\n    metadata:\n      labels:\n" +
           etichette("        ", "mondo", n) +
           "    spec:\n"
           "      # An interrupt stops the world accepting; it ends once the match\n"
           "      # under way is over and its players have gone.\n"
           "      terminationGracePeriodSeconds: 150\n" +
           SICUREZZA_POD + "      containers:\n      - name: server\n        image: " + s.immagine +
           "\n        command: [\"tesoro-server\", \"" + p + "\"]\n        env:\n        - name: TESORO_METRICHE\n" +
           "          value: \"" + std::to_string(PORTA_METRICHE) + "\"\n" +
           porte("gioco", m.porta, s.porte_host ? m.porta : 0) + "        readinessProbe:\n" +
           sonda(PORTA_METRICHE, "/metrics", 1, 5) + "        livenessProbe:\n" +
           sonda(PORTA_METRICHE, "/metrics", 10, 10) + SICUREZZA_CONTENITORE +
           "        volumeMounts:\n        - name: dati\n          mountPath: /var/lib/tesoro\n"
           "      volumes:\n      - name: dati\n        persistentVolumeClaim:\n          claimName: " +
           n + "-dati\n";
}

std::string servizio(const std::string& n, std::string_view componente, const std::string& porte) {
    return "apiVersion: v1\nkind: Service\nmetadata:\n  name: " + n + "\n  labels:\n" +
           etichette("    ", componente, n) + "spec:\n  selector:\n" + etichette("    ", componente, n) + "  ports:\n" +
           porte;
}

std::string porta_servizio(const char* nome, int numero, int bersaglio = 0) {
    return "  - name: " + std::string(nome) + "\n    port: " + std::to_string(numero) +
           "\n    targetPort: " + std::to_string(bersaglio > 0 ? bersaglio : numero) + "\n    protocol: TCP\n";
}

std::string mappa_elenco(const std::vector<protocol::Mondo>& mondi) {
    std::string r = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: tesoro-mondi\n  labels:\n" +
                    etichette("    ", "elenco", "tesoro-mondi") + "data:\n  mondi: |\n";
    const std::string elenco = elenco_nel_cluster(mondi);
    std::size_t i = 0;
    while (i < elenco.size()) {
        std::size_t fine = elenco.find('\n', i);
        r += "    " + elenco.substr(i, fine - i) + "\n";
        i = fine + 1;
    }
    return r;
}

std::string deployment_web(const Scelte& s) {
    const std::string w = std::to_string(PORTA_WEB);
    return "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: tesoro-web\n  labels:\n" +
           etichette("    ", "web", "tesoro-web") + "spec:\n  replicas: 1\n  selector:\n    matchLabels:\n" +
           etichette("      ", "web", "tesoro-web") + "  template:\n    metadata:\n      labels:\n" +
           etichette("        ", "web", "tesoro-web") + "    spec:\n" + SICUREZZA_POD +
           "      containers:\n      - name: web\n        image: " + s.immagine +
           "\n        command: [\"tesoro-web\", \"--mondi\", \"/etc/tesoro/mondi\", \"--listen\", \"0.0.0.0:" + w +
           "\", \"--metriche-porta\", \"" + std::to_string(PORTA_METRICHE) + "\"]\n" +
           porte("http", PORTA_WEB, s.web_porta_host) + "        readinessProbe:\n" +
           sonda(PORTA_WEB, "/salute", 1, 5) + "        livenessProbe:\n" + sonda(PORTA_WEB, "/metrics", 10, 10) +
           SICUREZZA_CONTENITORE +
           "        volumeMounts:\n        - name: mondi\n          mountPath: /etc/tesoro\n          readOnly: true\n"
           "      volumes:\n      - name: mondi\n        configMap:\n          name: tesoro-mondi\n";
}

// The SSH door: sshd must run as root to log a player in as the door's
// account, with only the capabilities that takes (switching user, its
// privilege separation's chroot, the terminal's owner, signalling the
// sessions). The host key is kept on a claim of its own, the list comes from
// the ConfigMap, and /run is the pod's own (the image is read-only). Its
// volume's name is the pod's alone: podman 4 makes an empty directory a
// volume of the host named as in the file.
// The host key's claim: a few hundred bytes (providers round it up to
// their least size).
std::string richiesta_porta() {
    return "apiVersion: v1\nkind: PersistentVolumeClaim\nmetadata:\n  name: tesoro-porta-chiavi\n  labels:\n" +
           etichette("    ", "porta", "tesoro-porta") +
           "spec:\n  accessModes: [\"ReadWriteOnce\"]\n  resources:\n    requests:\n      storage: 1Mi\n";
}

std::string sonda_porta(int ritardo, int periodo) {
    return "          exec:\n            command: [\"tesoro-porta\", \"--sonda\"]\n          initialDelaySeconds: " +
           std::to_string(ritardo) + "\n          periodSeconds: " + std::to_string(periodo) +
           "\n          timeoutSeconds: 6\n          failureThreshold: 3\n";
}

std::string deployment_porta(const Scelte& s) {
    return "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: tesoro-porta\n  labels:\n" +
           etichette("    ", "porta", "tesoro-porta") +
           "spec:\n  replicas: 1\n  strategy:\n    type: Recreate\n  selector:\n    matchLabels:\n" +
           etichette("      ", "porta", "tesoro-porta") + "  template:\n    metadata:\n      labels:\n" +
           etichette("        ", "porta", "tesoro-porta") +
           "    spec:\n"
           "      # A stop ends sshd and the players' sessions with it.\n"
           "      terminationGracePeriodSeconds: 10\n"
           "      containers:\n      - name: porta\n        image: " +
           s.immagine + "\n        command: [\"tesoro-porta\"]\n" + porte("ssh", PORTA_SSH, s.ssh_porta_host) +
           "        readinessProbe:\n" + sonda_porta(1, 5) + "        livenessProbe:\n" + sonda_porta(10, 10) +
           "        securityContext:\n          runAsUser: 0\n          runAsGroup: 0\n"
           "          runAsNonRoot: false\n          allowPrivilegeEscalation: false\n"
           "          readOnlyRootFilesystem: true\n          capabilities:\n            drop: [\"ALL\"]\n"
           "            add: [\"CHOWN\", \"FOWNER\", \"KILL\", \"SETGID\", \"SETUID\", \"SYS_CHROOT\"]\n"
           "        volumeMounts:\n        - name: chiavi\n          mountPath: /var/lib/tesoro-porta\n"
           "        - name: mondi\n          mountPath: /etc/tesoro/elenco\n          readOnly: true\n"
           "        - name: tesoro-porta-run\n          mountPath: /run\n"
           "      volumes:\n      - name: chiavi\n        persistentVolumeClaim:\n          claimName: tesoro-porta-chiavi\n"
           "      - name: mondi\n        configMap:\n          name: tesoro-mondi\n"
           "      - name: tesoro-porta-run\n        emptyDir:\n          medium: Memory\n";
}

}  // namespace

std::string nome_oggetto(const protocol::Mondo& m) { return "mondo-" + m.nome; }

std::string elenco_nel_cluster(const std::vector<protocol::Mondo>& mondi) {
    std::string r;
    for (const protocol::Mondo& m : mondi) r += m.nome + " " + nome_oggetto(m) + " " + std::to_string(m.porta) + "\n";
    return r;
}

bool immagine_valida(const std::string& immagine) {
    if (immagine.empty() || immagine.size() > 255 || immagine[0] == '-') return false;
    for (char c : immagine) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '/' || c == ':' || c == '@' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string scrivi(const std::vector<protocol::Mondo>& mondi, const Scelte& s) {
    std::string r =
        "# Written by manifesti from the world list: change the list and\n"
        "# write it again rather than editing it.\n";
    for (const protocol::Mondo& m : mondi) {
        const std::string n = nome_oggetto(m);
        r += "---\n" + richiesta(m, s) + "---\n" + deployment_mondo(m, s) + "---\n" +
             servizio(n, "mondo", porta_servizio("gioco", m.porta) + porta_servizio("metriche", PORTA_METRICHE));
    }
    r += "---\n" + mappa_elenco(mondi) + "---\n" + deployment_web(s) + "---\n" +
         servizio("tesoro-web", "web", porta_servizio("http", PORTA_WEB)) + "---\n" + richiesta_porta() + "---\n" +
         deployment_porta(s) + "---\n" +
         servizio("tesoro-porta", "porta", porta_servizio("ssh", PORTA_SSH_SERVIZIO, PORTA_SSH));
    return r;
}

}  // namespace manifesti
