#pragma once
// The RON writer: compact (no blanks at all, for messages between machines) or
// pretty (one field or list item per line, for files people may read).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ron/error.hpp"

namespace wux::ron {

enum class Style : std::uint8_t { Compact, Pretty };

class Writer {
public:
    explicit Writer(Style style = Style::Compact, std::uint32_t max_depth = 128)
        : style_(style), max_depth_(max_depth) {}

    // Containers. A name is written before the parenthesis when given (enum
    // variants, Some); records pass none. Structs, lists and maps break into
    // lines in the pretty style; tuples stay on one line.
    void begin_struct(std::string_view name = {});
    void field(std::string_view name);  // before each field's value
    void end_struct();
    void begin_tuple(std::string_view name = {});
    void element();  // before each tuple or list element
    void end_tuple();
    void begin_list();
    void end_list();
    void begin_map();
    void key();    // before each key
    void value();  // between a key and its value
    void end_map();

    void write_bool(bool v);
    void write_int(std::int64_t v);
    void write_uint(std::uint64_t v);
    void write_float(float v);
    void write_double(double v);
    void write_string(std::string_view v);
    void write_char(char32_t v);
    void write_ident(std::string_view name);  // unit variant, None, unit struct
    void write_unit();                        // ()

    bool ok() const { return !error_; }
    const std::optional<Error>& error() const { return error_; }
    std::string& text() { return out_; }
    std::string take() { return std::move(out_); }

private:
    enum class Kind : std::uint8_t { Lines, Inline };
    struct Frame {
        Kind kind;
        std::uint32_t count;
    };
    void open(char c, std::string_view name, Kind kind);
    void close(char c);
    void next();
    void newline(std::size_t level);
    void fail(Code code, std::string detail);

    Style style_;
    std::uint32_t max_depth_;
    std::string out_;
    std::vector<Frame> stack_;
    std::optional<Error> error_;
};

}  // namespace wux::ron
