// Links of the README and of the pages in docs/: every relative link names a
// file of the repository, every #anchor a heading of the page it points to,
// and every page of docs/ is reachable from the README.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Anchors sit in a set because they are only looked up; links stay in page order with duplicates
// kept, so a destination broken twice is reported at both of its lines.
struct Pagina {
    std::set<std::string> ancore;
    std::vector<std::pair<int, std::string>> collegamenti;  // line, destination
};

// The anchor a heading gets when the page is rendered: lower case, blanks
// become "-", punctuation goes; letters beyond ASCII stay as they are.
std::string ancora_di(const std::string& titolo) {
    std::string ancora;
    // The bytes are read as unsigned because std::isalnum and std::tolower are undefined for
    // negative values, which the bytes of "à" would be where char is signed. With "Abuse controls
    // (`server/door.cpp`, `door.cpp`)" the backticks, slash, dots, comma and brackets vanish and
    // each space gives one dash: abuse-controls-serverdoorcpp-doorcpp.
    for (unsigned char c : titolo) {
        if (c >= 0x80 || std::isalnum(c) || c == '_' || c == '-') {
            ancora += static_cast<char>(std::tolower(c));
        } else if (c == ' ') {
            ancora += '-';
        }
    }
    return ancora;
}

// A line without its inline code spans, so that `[a](b)` shown as code is no link.
std::string senza_codice(const std::string& riga) {
    static const std::regex codice("`[^`]*`");
    return std::regex_replace(riga, codice, "");
}

// Reads the page line by line in a single pass, skipping fenced blocks, and gathers heading
// anchors and link destinations together. The patterns are static, so they are compiled once
// although the checker parses a page again for each anchor it looks up.
Pagina leggi_pagina(const std::string& testo) {
    // The lazy group leaves closing hashes and blanks to the rest of the pattern, so "## Twice ##"
    // captures "Twice". Without a blank after the opening hashes the line is no heading.
    static const std::regex titolo(R"(^#{1,6}\s+(.*?)\s*#*\s*$)");
    // Matching starts at the "]", so images are checked like links. The capture stops before a
    // blank, so a quoted title after the destination is left out of it.
    static const std::regex collegamento(R"(\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\))");
    static const std::regex riferimento(R"(^\s{0,3}\[[^\]]+\]:\s*<?([^\s>]+)>?)");
    Pagina pagina;
    std::map<std::string, int> viste;
    std::istringstream in(testo);
    std::string riga;
    bool recinto = false;
    // The count goes up on skipped lines too, since continue still runs the increment; reported
    // line numbers therefore match the file.
    for (int n = 1; std::getline(in, riga); ++n) {
        // rfind with position 0 tests only the start of the line, so an opening fence followed by
        // a language name counts as well.
        if (riga.rfind("```", 0) == 0 || riga.rfind("~~~", 0) == 0) {
            recinto = !recinto;
            continue;
        }
        if (recinto) continue;
        std::smatch m;
        if (std::regex_match(riga, m, titolo)) {
            const std::string base = ancora_di(m[1].str());
            // The count before the increment picks the suffix: the first "Twice" sees 0 and gets
            // "twice", the second sees 1 and gets "twice-1", and "twice-2" does not exist.
            const int volte = viste[base]++;
            pagina.ancore.insert(volte == 0 ? base : base + "-" + std::to_string(volte));
        }
        // Code spans are removed for the link search only; the heading above was taken from the
        // raw line, because the text of its code spans is part of the anchor. The cleaned line
        // needs a name, as the regex iterators and the match point into it.
        const std::string pulita = senza_codice(riga);
        for (std::sregex_iterator it(pulita.begin(), pulita.end(), collegamento), fine; it != fine; ++it) {
            pagina.collegamenti.emplace_back(n, (*it)[1].str());
        }
        if (std::regex_search(pulita, m, riferimento)) pagina.collegamenti.emplace_back(n, m[1].str());
    }
    return pagina;
}

// A file that cannot be opened gives an empty string, hence a page with no anchors and no links.
std::string leggi_file(const fs::path& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    std::ostringstream testo;
    testo << in.rdbuf();
    return testo.str();
}

// A destination such as "https:..." counts as external and is not checked. A slash before the
// first colon prevents the match, so a path into a folder is never taken for a scheme.
bool ha_schema(const std::string& destinazione) {
    static const std::regex schema("^[A-Za-z][A-Za-z0-9+.-]*:");
    return std::regex_search(destinazione, schema);
}

// Compares whole path components, not characters, so "/tmp/repo-old" is not inside "/tmp/repo";
// the root itself counts as inside. The test is purely textual, so ".." and symbolic links must be
// resolved beforehand.
bool dentro(const fs::path& radice, const fs::path& percorso) {
    const auto [fine_radice, resto] = std::mismatch(radice.begin(), radice.end(), percorso.begin(), percorso.end());
    return fine_radice == radice.end();
}

// Every link of `file` that leads nowhere, as "file:line: destination (why)".
std::vector<std::string> collegamenti_rotti(const fs::path& radice, const fs::path& file) {
    // The weak form also accepts a path whose last parts do not exist, which lets a missing target
    // get as far as the existence check.
    const fs::path base = fs::weakly_canonical(radice);
    const Pagina pagina = leggi_pagina(leggi_file(file));
    std::vector<std::string> rotti;
    for (const auto& [riga, destinazione] : pagina.collegamenti) {
        if (ha_schema(destinazione)) continue;
        const auto cancelletto = destinazione.find('#');
        // Without a "#", find gives npos and substr keeps the whole destination.
        // "docs/b.md#twice-1" splits into "docs/b.md" and "twice-1"; "#local-heading" leaves the
        // file part empty, which means the page itself.
        const std::string parte_file = destinazione.substr(0, cancelletto);
        const std::string ancora = cancelletto == std::string::npos ? "" : destinazione.substr(cancelletto + 1);
        // Relative links start from the folder of the page that holds them, not from the root of
        // the repository.
        const fs::path bersaglio = parte_file.empty() ? file
                                                      : fs::weakly_canonical(file.parent_path() / fs::path(parte_file));
        std::string motivo;
        // The first reason found wins, so a link gives at most one entry. Being outside is tested
        // before existence, because a file beyond the root is an error even when it exists. A
        // folder without an anchor passes.
        if (!dentro(base, bersaglio)) {
            motivo = "outside the repository";
        } else if (!fs::exists(bersaglio)) {
            motivo = "no such file";
        } else if (!ancora.empty() && leggi_pagina(leggi_file(bersaglio)).ancore.count(ancora) == 0) {
            motivo = "no such heading";
        }
        if (!motivo.empty()) {
            std::string voce = file.lexically_relative(base).string();
            voce += ":" + std::to_string(riga) + ": ";
            voce += destinazione;
            voce += " (" + motivo + ")";
            rotti.push_back(voce);
        }
    }
    return rotti;
}

std::string elenco(const std::vector<std::string>& righe) {
    std::string testo;
    for (const auto& r : righe) testo += r + "\n";
    return testo;
}

// Owns a fresh folder for the length of a scope. Copying is forbidden because two owners would
// both delete the same folder.
class CartellaTemporanea {
 public:
    CartellaTemporanea() {
        // mkdtemp overwrites the six X in place, so it needs a writable string. If it fails the
        // path stays empty, which the test asserts against and the destructor checks before
        // deleting.
        std::string modello = (fs::temp_directory_path() / "docs_links.XXXXXX").string();
        if (mkdtemp(modello.data()) != nullptr) percorso_ = modello;
    }
    ~CartellaTemporanea() {
        // With an error code remove_all reports failures there instead of throwing a filesystem
        // error out of the destructor.
        std::error_code ignorato;
        if (!percorso_.empty()) fs::remove_all(percorso_, ignorato);
    }
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;
    const fs::path& percorso() const { return percorso_; }

 private:
    fs::path percorso_;
};

void scrivi(const fs::path& percorso, const std::string& testo) {
    fs::create_directories(percorso.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the checker opens the file.
    std::ofstream(percorso, std::ios::binary) << testo;
}

TEST(DocsLinks, EveryLinkOfTheReadmeAndOfDocsLeadsToAFileAndHeading) {
    const fs::path radice = fs::weakly_canonical(DOCS_ROOT);
    // The README must stay first: front() and the loop from index 1 further down rely on it.
    std::vector<fs::path> pagine{radice / "README.md"};
    for (const auto& voce : fs::directory_iterator(radice / "docs")) {
        if (voce.path().extension() == ".md") pagine.push_back(voce.path());
    }
    ASSERT_TRUE(fs::exists(pagine.front()));
    ASSERT_GT(pagine.size(), 1U) << "docs/ holds no page";

    std::vector<std::string> rotti;
    for (const auto& pagina : pagine) {
        const auto dal_file = collegamenti_rotti(radice, pagina);
        rotti.insert(rotti.end(), dal_file.begin(), dal_file.end());
    }
    EXPECT_TRUE(rotti.empty()) << elenco(rotti);

    // Canonical paths make "docs/b.md" and "./docs/b.md" one entry. Only the README's own links
    // are gathered, so a page linked solely from another page of docs/ fails.
    std::set<fs::path> dal_readme;
    for (const auto& [riga, destinazione] : leggi_pagina(leggi_file(pagine.front())).collegamenti) {
        if (ha_schema(destinazione)) continue;
        const std::string parte_file = destinazione.substr(0, destinazione.find('#'));
        if (!parte_file.empty()) dal_readme.insert(fs::weakly_canonical(radice / parte_file));
    }
    for (std::size_t i = 1; i < pagine.size(); ++i) {
        EXPECT_EQ(dal_readme.count(fs::weakly_canonical(pagine[i])), 1U)
            << pagine[i].filename() << " is not linked from the README";
    }
}

// A small repository: a.md holds one link of the table, docs/b.md the
// headings it may point to; the checker must find exactly the broken ones.
TEST(DocsLinks, CheckerFindsBrokenFilesAnchorsAndPathsOutsideTheRepository) {
    struct Caso {
        const char* riga;
        bool rotto;
    };
    const Caso casi[] = {
        {"[b](docs/b.md)", false},
        {"[b](./docs/b.md)", false},
        {"[c](docs/c.md)", true},
        {"[b](docs/b.md#present-heading)", false},
        {"[b](docs/b.md#missing-heading)", true},
        {"[b](docs/b.md#abuse-controls-serverdoorcpp-doorcpp)", false},
        {"[b](docs/b.md#twice-1)", false},
        {"[b](docs/b.md#twice-2)", true},
        {"[b](docs/b.md#inside-a-fence)", true},
        {"[b](docs/b.md#città-e-porte)", false},
        {"[here](#local-heading)", false},
        {"[here](#local-heading-1)", true},
        {"![map](docs/img/missing.png)", true},
        {"[folder](docs/)", false},
        {"[up](../outside.md)", true},
        {"[web](https://example.org/none.md)", false},
        {"shown as code: `[c](docs/c.md)`", false},
        {"[ref]: docs/c.md", true},
        {"[b](docs/b.md \"title\")", false},
    };
    for (const auto& caso : casi) {
        CartellaTemporanea cartella;
        ASSERT_FALSE(cartella.percorso().empty());
        const fs::path radice = cartella.percorso() / "repo";
        scrivi(radice / "docs" / "b.md",
               "# B\n\n## Present heading\n\n## Abuse controls (`server/door.cpp`, `door.cpp`)\n\n"
               "## Twice\n\n## Twice\n\n```\n## Inside a fence\n```\n\n## Città e porte\n");
        // This file really exists beside the repository, so "../outside.md" can fail only for
        // leaving the root.
        scrivi(cartella.percorso() / "outside.md", "# Outside\n");
        scrivi(radice / "a.md", std::string("# A\n\n## Local heading\n\n") + caso.riga + "\n");
        const auto rotti = collegamenti_rotti(radice, radice / "a.md");
        EXPECT_EQ(rotti.size(), caso.rotto ? 1U : 0U) << caso.riga << "\n" << elenco(rotti);
    }
}

}  // namespace
