/*
 * Builds RON text in one string while a stack of frames tracks the open containers. Each frame
 * counts its entries, which lets next() decide on commas and line breaks before an entry and
 * close() decide on the trailing comma. Begin and end calls must pair up, with element, field or
 * key called before each entry. The first error is kept, and callers check it before using the
 * text.
 */
#include "formats/ron/writer.hpp"

#include <charconv>

#include "formats/ron/floats.hpp"
#include "formats/ron/utf8.hpp"

namespace wux::ron {

void Writer::fail(Code code, std::string detail) {
    // A later error never replaces the first one, which is nearest to the cause.
    if (!error_) error_ = Error{code, std::move(detail), 0, 0, {}};
}

void Writer::newline(std::size_t level) {
    out_.push_back('\n');
    out_.append(level * 4, ' ');
}

void Writer::open(char c, std::string_view name, Kind kind) {
    // Checked before the push: with a limit of 128, the 129th nested container sets the error.
    if (stack_.size() >= max_depth_) {
        fail(Code::TooDeep, std::to_string(max_depth_));
        // Keep the stack balanced so that the caller's close calls match.
    }
    out_.append(name);
    out_.push_back(c);
    stack_.push_back({kind, 0});
}

void Writer::close(char c) {
    Frame f = stack_.back();
    stack_.pop_back();
    // The frame is already popped, so the closing bracket is indented at the outer level. An empty
    // container skips this and stays as [] on one line.
    if (style_ == Style::Pretty && f.kind == Kind::Lines && f.count > 0) {
        out_.push_back(',');
        newline(stack_.size());
    }
    out_.push_back(c);
}

// Separators go before an entry, not after it, so no look-ahead is needed: two fields give
// (a:1,b:2) in compact style. Needs an open container, as it uses the top frame.
void Writer::next() {
    Frame& f = stack_.back();
    if (style_ == Style::Pretty) {
        if (f.kind == Kind::Lines) {
            if (f.count > 0) out_.push_back(',');
            newline(stack_.size());
        } else if (f.count > 0) {
            out_.append(", ");
        }
    } else if (f.count > 0) {
        out_.push_back(',');
    }
    ++f.count;
}

void Writer::begin_struct(std::string_view name) { open('(', name, Kind::Lines); }
void Writer::field(std::string_view name) {
    next();
    out_.append(name);
    out_.append(style_ == Style::Pretty ? ": " : ":");
}
void Writer::end_struct() { close(')'); }
void Writer::begin_tuple(std::string_view name) { open('(', name, Kind::Inline); }
void Writer::element() { next(); }
void Writer::end_tuple() { close(')'); }
void Writer::begin_list() { open('[', {}, Kind::Lines); }
void Writer::end_list() { close(']'); }
void Writer::begin_map() { open('{', {}, Kind::Lines); }
void Writer::key() { next(); }
void Writer::value() { out_.append(style_ == Style::Pretty ? ": " : ":"); }
void Writer::end_map() { close('}'); }

void Writer::write_bool(bool v) { out_.append(v ? "true" : "false"); }

void Writer::write_int(std::int64_t v) {
    // The longest 64-bit values take 20 characters, sign included, so the conversion cannot run
    // out of room.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::write_uint(std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::write_float(float v) { append_float(out_, v); }
void Writer::write_double(double v) { append_float(out_, v); }

namespace {

void escape(std::string& out, char32_t c, char quote) {
    switch (c) {
        case '\\': out.append("\\\\"); return;
        case '\n': out.append("\\n"); return;
        case '\r': out.append("\\r"); return;
        case '\t': out.append("\\t"); return;
        case 0: out.append("\\0"); return;
        default: break;
    }
    // Only the enclosing quote is escaped: an apostrophe stays bare in a string, and a double
    // quote stays bare in a character.
    if (c == char32_t(quote)) {
        out.push_back('\\');
        out.push_back(quote);
    } else if (c < 0x20 || c == 0x7F) {
        static const char hex[] = "0123456789abcdef";
        out.append("\\u{");
        if (c >= 0x10) out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
        out.push_back('}');
    } else {
        append_utf8(out, c);
    }
}

}  // namespace

void Writer::write_string(std::string_view v) {
    if (!valid_utf8(v)) {
        fail(Code::InvalidUtf8, {});
        return;
    }
    out_.push_back('"');
    // Start of the stretch not yet copied. Plain bytes are appended in whole runs, and bytes of
    // 0x80 and above count as plain, so multi-byte sequences pass through unsplit.
    std::size_t run = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
        out_.append(v.substr(run, i - run));
        escape(out_, c, '"');
        run = i + 1;
    }
    out_.append(v.substr(run));
    out_.push_back('"');
}

void Writer::write_char(char32_t v) {
    if (!is_scalar(v)) {
        fail(Code::InvalidUtf8, {});
        return;
    }
    out_.push_back('\'');
    escape(out_, v, '\'');
    out_.push_back('\'');
}

void Writer::write_ident(std::string_view name) { out_.append(name); }
void Writer::write_unit() { out_.append("()"); }

}  // namespace wux::ron
