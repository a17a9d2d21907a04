// The Kubernetes objects of a host's worlds, written from the world list:
// per world a Deployment of one replica with its volume claim and a Service;
// the list as the cluster sees it in a ConfigMap; tesoro-web and the SSH door
// as Deployments and Services that read it. Standard objects only, in YAML.
#pragma once

#include <string>
#include <vector>

#include "mondi.h"

namespace manifesti {

struct Scelte {
    std::string immagine = "localhost/tesoro:latest";
    bool porte_host = false;          // each world's game port published on the host, at its own number
    int web_porta_host = 0;           // tesoro-web's page on this host port; 0 for none
    int ssh_porta_host = 0;           // the SSH door on this host port; 0 for none
    std::string spazio_dati = "1Gi";  // each world's volume claim
};

// The port each world's metrics are served on inside its pod.
inline constexpr int PORTA_METRICHE = 9464;
// The port of tesoro-web inside its pod.
inline constexpr int PORTA_WEB = 8080;
// The port of the SSH door's sshd inside its pod, and of its Service.
inline constexpr int PORTA_SSH = 2222;
inline constexpr int PORTA_SSH_SERVIZIO = 22;

// The name of a world's objects (its Deployment, Service and claim prefix).
std::string nome_oggetto(const protocol::Mondo& m);

// The world list as the pods see it: every world at its Service.
std::string elenco_nel_cluster(const std::vector<protocol::Mondo>& mondi);

// The whole YAML stream, one document per object.
std::string scrivi(const std::vector<protocol::Mondo>& mondi, const Scelte& s);

// Whether an image reference is safe to write into the YAML as it is.
bool immagine_valida(const std::string& immagine);

}  // namespace manifesti
