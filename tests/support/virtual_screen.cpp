/*
 * Keeps the screen a terminal would show after receiving a program's output, so that tests can
 * look at its text and colours. feed() takes the bytes and splits them into characters, which go
 * to put(), and control sequences, which go to control() or are handled on the spot. These change
 * the cells, the cursor and the scroll region, all counted from 0 with both margins inclusive. A
 * sequence cut off at the end of one feed() is kept in pending_ and parsed again with the next
 * bytes. The query methods read the current grid and change nothing.
 */
#include "virtual_screen.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

namespace {

// A missing parameter and an explicit 0 both give the fallback, so ESC[A and ESC[0A each move up
// one row.
int param(const std::vector<int>& p, std::size_t i, int fallback) {
    return (i < p.size() && p[i] > 0) ? p[i] : fallback;
}

// Reads the length from the lead byte: 0xC3 gives 2, 0xE2 gives 3. ASCII, and a continuation byte
// met on its own, give 1.
std::size_t utf8_length(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

}  // namespace

VirtualScreen::VirtualScreen(int rows, int cols) : rows_(rows), cols_(cols), bottom_(rows - 1) {
    main_ = blank_grid();
    alt_ = blank_grid();
}

VirtualScreen::Grid VirtualScreen::blank_grid() const {
    return Grid(static_cast<std::size_t>(rows_), std::vector<Cell>(static_cast<std::size_t>(cols_)));
}

// Rows and columns are cut or added at the bottom and right, so the top left corner keeps its
// content. Both grids change together, because either may be shown next. The scroll region returns
// to the full screen, and clamp() comes last since it needs the new sizes.
void VirtualScreen::resize(int rows, int cols) {
    for (Grid* g : {&main_, &alt_}) {
        g->resize(static_cast<std::size_t>(rows), std::vector<Cell>(static_cast<std::size_t>(cols)));
        for (auto& line : *g) line.resize(static_cast<std::size_t>(cols));
    }
    rows_ = rows;
    cols_ = cols;
    top_ = 0;
    bottom_ = rows - 1;
    clamp();
}

void VirtualScreen::clamp() {
    // The inner max() keeps the upper limit at 0 for an empty screen; std::clamp() is undefined
    // when the upper limit is below the lower one.
    r_ = std::clamp(r_, 0, std::max(0, rows_ - 1));
    c_ = std::clamp(c_, 0, std::max(0, cols_ - 1));
}

// Needs 0 <= top <= bottom < rows_. With top 1 and bottom 3, erasing row 1 shifts the rows below
// it up, and the blank inserted at index 3 pushes old row 4 back to its place, so rows outside the
// region do not move.
void VirtualScreen::scroll_up(int top, int bottom, int n) {
    Grid& g = grid();
    for (int k = 0; k < n; ++k) {
        g.erase(g.begin() + top);
        g.insert(g.begin() + bottom, std::vector<Cell>(static_cast<std::size_t>(cols_)));
    }
}

// The mirror of scroll_up(): the bottom row is dropped first, then a blank goes in at the top,
// which keeps the number of rows constant.
void VirtualScreen::scroll_down(int top, int bottom, int n) {
    Grid& g = grid();
    for (int k = 0; k < n; ++k) {
        g.erase(g.begin() + bottom);
        g.insert(g.begin() + top, std::vector<Cell>(static_cast<std::size_t>(cols_)));
    }
}

// Scrolls only when the cursor is exactly on the bottom margin. Below the region it moves down to
// the last row and then stays there. The column is left as it is.
void VirtualScreen::line_feed() {
    if (r_ == bottom_) {
        scroll_up(top_, bottom_, 1);
    } else if (r_ < rows_ - 1) {
        ++r_;
    }
}

void VirtualScreen::reverse_index() {
    if (r_ == top_) {
        scroll_down(top_, bottom_, 1);
    } else if (r_ > 0) {
        --r_;
    }
}

void VirtualScreen::put(const std::string& ch) {
    if (rows_ <= 0 || cols_ <= 0) return;
    // The wrap is delayed until another character arrives. With 80 columns the 80th character
    // lands in column 79 and only sets the flag; the 81st starts the next row. Otherwise filling
    // the bottom right corner would scroll the screen.
    if (wrap_pending_) {
        c_ = 0;
        line_feed();
        wrap_pending_ = false;
    }
    grid()[static_cast<std::size_t>(r_)][static_cast<std::size_t>(c_)] = Cell{ch, fg_};
    // Remembered for the repeat sequence, final byte b.
    last_ = ch;
    if (c_ == cols_ - 1) {
        wrap_pending_ = true;
    } else {
        ++c_;
    }
}

// Tracks the foreground colour only: -1 is the default, 30 to 37 become 0 to 7, and 90 to 97
// become 8 to 15, so 91 gives 9. An empty list is a reset.
void VirtualScreen::sgr(const std::vector<int>& p) {
    if (p.empty()) {
        fg_ = -1;
        return;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int n = p[i];
        if (n == 0 || n == 39) fg_ = -1;
        else if (n >= 30 && n <= 37) fg_ = n - 30;
        else if (n >= 90 && n <= 97) fg_ = n - 90 + 8;
        else if (n == 38 && i + 2 < p.size() && p[i + 1] == 5) {
            fg_ = p[i + 2];
            // Skips the 5 and the colour number, which would otherwise be read as codes of their
            // own: in 38;5;31 the 31 would set colour 1.
            i += 2;
        } else if (n == 48 && i + 2 < p.size() && p[i + 1] == 5) {
            // Backgrounds are not stored, but their arguments still have to be skipped so that
            // they do not change the foreground.
            i += 2;
        }
    }
}

// NOLINTNEXTLINE(readability-function-size): one case per control sequence, the whole table in one place
void VirtualScreen::control(char final, const std::vector<int>& p, bool priv) {
    Grid& g = grid();
    // Blanks the columns from "from" up to but not including "to", cut to the row's width: erasing
    // 20 cells at column 70 of 80 clears 70 to 79.
    auto blank_from = [&](int r, int from, int to) {
        for (int c = std::max(0, from); c < std::min(cols_, to); ++c)
            g[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = Cell{};
    };
    if (priv) {
        for (int m : p) {
            if (m == 1049 || m == 47 || m == 1047) {
                // The check on alternate_ makes a repeated switch harmless: the saved cursor is
                // not overwritten and the alternate screen is not cleared a second time.
                if (final == 'h' && !alternate_) {
                    saved_r_ = r_;
                    saved_c_ = c_;
                    alternate_ = true;
                    alt_ = blank_grid();
                } else if (final == 'l' && alternate_) {
                    alternate_ = false;
                    r_ = saved_r_;
                    c_ = saved_c_;
                }
            }
        }
        return;
    }
    // The repeat sequence goes through put(), which must still see a pending wrap to continue on
    // the next row.
    if (final != 'b') wrap_pending_ = false;
    switch (final) {
        // Moves may leave the screen here, as clamp() at the end brings them back: 5 up from row 2
        // gives -3, then 0.
        case 'A': r_ -= param(p, 0, 1); break;
        case 'B': r_ += param(p, 0, 1); break;
        case 'C': c_ += param(p, 0, 1); break;
        case 'D': c_ -= param(p, 0, 1); break;
        case 'E':
            r_ += param(p, 0, 1);
            c_ = 0;
            break;
        case 'F':
            r_ -= param(p, 0, 1);
            c_ = 0;
            break;
        case 'G': c_ = param(p, 0, 1) - 1; break;
        case 'd': r_ = param(p, 0, 1) - 1; break;
        case 'H':
        case 'f':
            // Positions arrive counted from 1: 12;40 becomes row 11, column 39, and no parameters
            // mean the top left corner.
            r_ = param(p, 0, 1) - 1;
            c_ = param(p, 1, 1) - 1;
            break;
        case 'J': {
            const int mode = p.empty() ? 0 : p[0];
            if (mode == 0) {
                blank_from(r_, c_, cols_);
                for (int r = r_ + 1; r < rows_; ++r) blank_from(r, 0, cols_);
            } else if (mode == 1) {
                for (int r = 0; r < r_; ++r) blank_from(r, 0, cols_);
                // The cell under the cursor is erased too, hence c_ + 1 for the exclusive end.
                blank_from(r_, 0, c_ + 1);
            } else {
                for (int r = 0; r < rows_; ++r) blank_from(r, 0, cols_);
            }
            break;
        }
        case 'K': {
            const int mode = p.empty() ? 0 : p[0];
            if (mode == 0) blank_from(r_, c_, cols_);
            else if (mode == 1) blank_from(r_, 0, c_ + 1);
            else blank_from(r_, 0, cols_);
            break;
        }
        case 'X': blank_from(r_, c_, c_ + param(p, 0, 1)); break;
        case '@': {
            auto& line = g[static_cast<std::size_t>(r_)];
            for (int k = 0; k < param(p, 0, 1); ++k) {
                // Each inserted blank pushes the last cell off the row, so the row keeps exactly
                // cols_ cells, which the indexing elsewhere relies on.
                line.insert(line.begin() + c_, Cell{});
                line.pop_back();
            }
            break;
        }
        case 'P': {
            auto& line = g[static_cast<std::size_t>(r_)];
            for (int k = 0; k < param(p, 0, 1); ++k) {
                // Deleting closes the gap from the right and refills the end with a blank, again
                // keeping the width.
                line.erase(line.begin() + c_);
                line.push_back(Cell{});
            }
            break;
        }
        case 'L':
            // Inserting lines scrolls only the part from the cursor row to the bottom margin, and
            // does nothing when the cursor is outside the region.
            if (r_ >= top_ && r_ <= bottom_) scroll_down(r_, bottom_, param(p, 0, 1));
            break;
        case 'M':
            if (r_ >= top_ && r_ <= bottom_) scroll_up(r_, bottom_, param(p, 0, 1));
            break;
        case 'S': scroll_up(top_, bottom_, param(p, 0, 1)); break;
        case 'T': scroll_down(top_, bottom_, param(p, 0, 1)); break;
        case 'r':
            // On 24 rows, 2;23 gives top 1 and bottom 22. A region that is off the screen or under
            // two rows falls back to the full screen, which keeps the limits scroll_up() and
            // scroll_down() need.
            top_ = param(p, 0, 1) - 1;
            bottom_ = param(p, 1, rows_) - 1;
            if (top_ < 0 || bottom_ >= rows_ || top_ >= bottom_) {
                top_ = 0;
                bottom_ = rows_ - 1;
            }
            r_ = 0;
            c_ = 0;
            break;
        case 'm': sgr(p); break;
        case 'b':
            for (int k = 0; k < param(p, 0, 1) && !last_.empty(); ++k) put(last_);
            break;
        case 's':
            saved_r_ = r_;
            saved_c_ = c_;
            break;
        case 'u':
            r_ = saved_r_;
            c_ = saved_c_;
            break;
        default: break;
    }
    clamp();
}

// NOLINTNEXTLINE(readability-function-size): one pass over the bytes, one branch per kind of sequence
void VirtualScreen::feed(const std::string& bytes) {
    // Input may be cut at any byte, so the unfinished tail of the last call goes in front and is
    // parsed from its first byte again.
    std::string data = pending_ + bytes;
    pending_.clear();
    std::size_t i = 0;
    while (i < data.size()) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        if (b == 0x1B) {
            if (i + 1 >= data.size()) {
                pending_ = data.substr(i);
                return;
            }
            const char next = data[i + 1];
            if (next == '[') {
                std::size_t j = i + 2;
                bool priv = false;
                if (j < data.size() && (data[j] == '?' || data[j] == '>' || data[j] == '=')) {
                    priv = data[j] == '?';
                    ++j;
                }
                std::vector<int> p;
                std::string number;
                while (j < data.size() && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';' || data[j] == ':')) {
                    if (data[j] == ';' || data[j] == ':') {
                        // An empty field counts as 0, so ;5H yields 0 and 5, and param() then
                        // turns the 0 into row 1.
                        p.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
                        number.clear();
                    } else {
                        number += data[j];
                    }
                    ++j;
                }
                // Intermediate bytes, then the final one.
                while (j < data.size() && data[j] >= 0x20 && data[j] <= 0x2F) ++j;
                if (j >= data.size()) {
                    pending_ = data.substr(i);
                    return;
                }
                // The last number has no separator after it and is added here. With no digits or
                // separators the list stays empty, which sgr() takes as a reset.
                if (!number.empty() || !p.empty()) p.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
                control(data[j], p, priv);
                i = j + 1;
                continue;
            }
            if (next == ']') {
                // An operating-system command, ended by BEL or ESC \.
                std::size_t j = i + 2;
                // The text of the command is skipped. An ESC as the very last byte does not count
                // as the end yet, so the whole command waits in pending_ for the next byte.
                while (j < data.size() && data[j] != '\a' &&
                       !(data[j] == 0x1B && j + 1 < data.size() && data[j + 1] == '\\'))
                    ++j;
                if (j >= data.size()) {
                    pending_ = data.substr(i);
                    return;
                }
                i = j + (data[j] == '\a' ? 1 : 2);
                continue;
            }
            if (next == '(' || next == ')' || next == '*' || next == '+' || next == '#') {
                if (i + 2 >= data.size()) {
                    pending_ = data.substr(i);
                    return;
                }
                // The third byte belongs to the sequence; skipping only two would print the B of
                // ESC ( B.
                i += 3;
                continue;
            }
            switch (next) {
                case '7':
                    saved_r_ = r_;
                    saved_c_ = c_;
                    break;
                case '8':
                    r_ = saved_r_;
                    c_ = saved_c_;
                    break;
                case 'M': reverse_index(); break;
                case 'D': line_feed(); break;
                case 'E':
                    c_ = 0;
                    line_feed();
                    break;
                // A full reset replaces the whole object. Parsing goes on undisturbed because data
                // and i are local variables.
                case 'c': *this = VirtualScreen(rows_, cols_); break;
                default: break;
            }
            wrap_pending_ = false;
            i += 2;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            switch (b) {
                case '\r':
                    c_ = 0;
                    wrap_pending_ = false;
                    break;
                case '\n':
                case '\v':
                case '\f':
                    line_feed();
                    wrap_pending_ = false;
                    break;
                case '\b':
                    if (c_ > 0) --c_;
                    wrap_pending_ = false;
                    break;
                // Tab stops lie every 8 columns: from 0 or 7 to 8, from 8 to 16, and never past
                // the last column.
                case '\t': c_ = std::min(cols_ - 1, (c_ / 8 + 1) * 8); break;
                default: break;
            }
            ++i;
            continue;
        }
        const std::size_t n = utf8_length(b);
        // A character split between two reads waits until its last byte is there.
        if (i + n > data.size()) {
            pending_ = data.substr(i);
            return;
        }
        put(data.substr(i, n));
        i += n;
    }
}

// Joins the cells' text, so offsets in the result are bytes, not columns, once a row holds
// multi-byte characters. A row outside the screen gives an empty string.
std::string VirtualScreen::row(int r) const {
    std::string out;
    if (r < 0 || r >= rows_) return out;
    for (const Cell& cell : grid()[static_cast<std::size_t>(r)]) out += cell.ch;
    return out;
}

std::string VirtualScreen::text() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) out += row(r) + "\n";
    return out;
}

// Searches row by row, so text that wrapped onto the next row is not found as one piece.
bool VirtualScreen::contains(const std::string& needle) const {
    for (int r = 0; r < rows_; ++r) {
        if (row(r).find(needle) != std::string::npos) return true;
    }
    return false;
}

int VirtualScreen::rows_in_use() const {
    int n = 0;
    for (int r = 0; r < rows_; ++r) n += row(r).find_first_not_of(' ') != std::string::npos;
    return n;
}

// Returns -1 for a position outside the screen as well as for text written in the default colour.
int VirtualScreen::colour(int r, int c) const {
    if (r < 0 || r >= rows_ || c < 0 || c >= cols_) return -1;
    return grid()[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].fg;
}

}  // namespace testsupport
