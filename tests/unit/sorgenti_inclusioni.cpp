// The shape of the source tree, read from its includes: the server's files
// include one another without a circle, and no file of the server or of
// tesoro-web takes a header from a program's folder under tools/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRadice = SOURCE_ROOT;

// The project headers a file includes, by name ("x.h").
std::vector<std::string> inclusi(const fs::path& file) {
    std::ifstream f(file);
    std::stringstream testo;
    testo << f.rdbuf();
    std::vector<std::string> nomi;
    const std::string inizio = "#include \"";
    std::string riga;
    while (std::getline(testo, riga)) {
        if (riga.rfind(inizio, 0) != 0) continue;
        const std::size_t fine = riga.find('"', inizio.size());
        if (fine != std::string::npos) nomi.push_back(riga.substr(inizio.size(), fine - inizio.size()));
    }
    return nomi;
}

std::vector<fs::path> sorgenti(const fs::path& cartella) {
    std::vector<fs::path> file;
    for (const auto& e : fs::recursive_directory_iterator(cartella)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) file.push_back(e.path());
    }
    return file;
}

// A file's module: its name without the extension (x.h and x.cpp are one).
std::string modulo(const fs::path& p) { return p.stem().string(); }

// The modules of folder and which of them each includes.
std::map<std::string, std::set<std::string>> grafo(const fs::path& cartella) {
    std::map<std::string, std::set<std::string>> g;
    for (const fs::path& f : sorgenti(cartella)) {
        auto& uscenti = g[modulo(f)];
        for (const std::string& h : inclusi(f))
            if (fs::exists(cartella / h) && modulo(h) != modulo(f)) uscenti.insert(modulo(h));
    }
    return g;
}

// A circle through the graph as "a -> b -> ... -> a", or "" when there is none.
std::string circolo(const std::map<std::string, std::set<std::string>>& g) {
    std::map<std::string, int> stato;  // 1 on the current path, 2 done
    std::vector<std::string> cammino;
    std::string trovato;
    std::function<bool(const std::string&)> visita = [&](const std::string& v) {
        stato[v] = 1;
        cammino.push_back(v);
        auto it = g.find(v);
        if (it != g.end()) {
            for (const std::string& w : it->second) {
                if (stato[w] == 1) {
                    for (auto k = std::find(cammino.begin(), cammino.end(), w); k != cammino.end(); ++k)
                        trovato += *k + " -> ";
                    trovato += w;
                    return true;
                }
                if (stato[w] == 0 && visita(w)) return true;
            }
        }
        cammino.pop_back();
        stato[v] = 2;
        return false;
    };
    for (const auto& [v, _] : g)
        if (stato[v] == 0 && visita(v)) return trovato;
    return "";
}

TEST(SorgentiInclusioni, TheCircleFinderSeesACircle) {
    EXPECT_EQ(circolo({{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}), "");
    EXPECT_EQ(circolo({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), "a -> b -> c -> a");
}

TEST(SorgentiInclusioni, TheServersFilesIncludeEachOtherWithoutACircle) {
    const auto g = grafo(kRadice / "server");
    ASSERT_TRUE(g.count("partita")) << kRadice;
    EXPECT_EQ(circolo(g), "");
}

TEST(SorgentiInclusioni, NoServerOrWebFileTakesAHeaderFromAProgramsFolder) {
    std::set<std::string> di_programmi;  // headers that exist only under tools/
    for (const fs::path& f : sorgenti(kRadice / "tools"))
        if (f.extension() == ".h") di_programmi.insert(f.filename().string());
    for (const char* base : {"protocol", "storico", "server", "web"})
        for (const fs::path& f : sorgenti(kRadice / base))
            if (f.extension() == ".h") di_programmi.erase(f.filename().string());
    for (const char* cartella : {"server", "web", "storico", "protocol"}) {
        for (const fs::path& f : sorgenti(kRadice / cartella)) {
            for (const std::string& h : inclusi(f)) EXPECT_EQ(di_programmi.count(h), 0u) << f << " includes " << h;
        }
    }
}

}  // namespace
