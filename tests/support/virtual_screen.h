// A small terminal emulator for tests: it replays what a full-screen program
// wrote (the xterm control sequences that ncurses sends) onto a grid of
// characters, so that a test asks what the screen shows rather than which
// bytes went by.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class VirtualScreen {
 public:
    VirtualScreen(int rows, int cols);

    // Interprets bytes as the terminal would.
    void feed(const std::string& bytes);
    // A new window size: the grid is cut or padded, as a terminal does before
    // the program redraws.
    void resize(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // Row r as text (UTF-8), trailing blanks kept.
    std::string row(int r) const;
    // Every row, each ended by "\n".
    std::string text() const;
    bool contains(const std::string& needle) const;
    // Number of rows that hold something other than blanks.
    int rows_in_use() const;
    // The foreground colour of the cell (r, c): -1 the default, 0 to 255 otherwise.
    int colour(int r, int c) const;
    // Whether the alternate screen is shown.
    bool alternate() const { return alternate_; }

 private:
    struct Cell {
        std::string ch = " ";
        int fg = -1;
    };
    using Grid = std::vector<std::vector<Cell>>;

    Grid& grid() { return alternate_ ? alt_ : main_; }
    const Grid& grid() const { return alternate_ ? alt_ : main_; }
    void put(const std::string& ch);
    void line_feed();
    void reverse_index();
    void scroll_up(int top, int bottom, int n);
    void scroll_down(int top, int bottom, int n);
    void control(char final, const std::vector<int>& p, bool priv);
    void sgr(const std::vector<int>& p);
    void clamp();
    Grid blank_grid() const;

    int rows_;
    int cols_;
    Grid main_;
    Grid alt_;
    bool alternate_ = false;
    int r_ = 0;
    int c_ = 0;
    bool wrap_pending_ = false;
    int top_ = 0;
    int bottom_ = 0;
    int saved_r_ = 0;
    int saved_c_ = 0;
    int fg_ = -1;
    std::string last_;     // the last character written, for the repeat sequence
    std::string pending_;  // an escape sequence or UTF-8 character not complete yet
};

}  // namespace testsupport
