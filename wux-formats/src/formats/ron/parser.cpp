/*
 * Walks a RON text by one byte position, i_, which the token readers move forward as they accept
 * input. begin must run before any reading, because the scanners rely on its encoding check, and
 * finish runs after the value. The typed readers and parse_value share the same scanners;
 * parse_value recurses through containers, with depth_ bounding the recursion. A failure returns
 * false and the first error is kept in err_. Position and depth are not rolled back, so reading
 * cannot go on after one.
 */
#include "formats/ron/parser.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "formats/ron/utf8.hpp"
#include "formats/ron/value.hpp"

namespace wux::ron {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
constexpr bool ident_char(char c) { return ident_start(c) || is_digit(c); }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal exponent of the leading digit of a finite number token, used to
// tell an underflow (towards zero) from an overflow.
long lead_exponent(std::string_view tok) {
    std::size_t i = (tok[0] == '+' || tok[0] == '-') ? 1 : 0;
    std::size_t int_start = i;
    while (i < tok.size() && is_digit(tok[i])) ++i;
    std::size_t int_end = i;
    long lead = 0;
    bool found = false;
    // The first digit that is not zero decides: in 123.4 it stands two places above the units,
    // giving 2, and in 0.00012 it is the fourth decimal, giving -4.
    for (std::size_t k = int_start; k < int_end && !found; ++k)
        if (tok[k] != '0') found = true, lead = long(int_end - k) - 1;
    if (i < tok.size() && tok[i] == '.') {
        ++i;
        for (std::size_t k = i; k < tok.size() && is_digit(tok[k]); ++k)
            if (!found && tok[k] != '0') found = true, lead = -long(k - i) - 1;
        while (i < tok.size() && is_digit(tok[i])) ++i;
    }
    long exp = 0;
    if (i < tok.size()) {
        ++i;  // the e
        bool neg = false;
        if (tok[i] == '+' || tok[i] == '-') neg = tok[i++] == '-';
        // The cap keeps an exponent of many digits from overflowing the long.
        for (; i < tok.size(); ++i) exp = std::min(exp * 10 + (tok[i] - '0'), 1000000L);
        if (neg) exp = -exp;
    }
    // A number made of zeros alone has no leading digit; -1 puts it on the underflow side.
    return found ? lead + exp : -1;
}

// The sign is taken off first because from_chars accepts no plus. It is put back at the end, so
// -0.0 and a negative number that underflows both come out as negative zero.
template <class F>
bool parse_float(std::string_view tok, F& v) {
    bool neg = tok[0] == '-';
    std::string_view body = (tok[0] == '-' || tok[0] == '+') ? tok.substr(1) : tok;
    if (body == "inf") {
        v = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
        return true;
    }
    if (body == "NaN") {
        v = neg ? -std::numeric_limits<F>::quiet_NaN() : std::numeric_limits<F>::quiet_NaN();
        return true;
    }
    F x{};
    auto r = std::from_chars(body.data(), body.data() + body.size(), x, std::chars_format::general);
    // from_chars reports the same error at both ends of the range. 1e-400 has leading exponent
    // -400 and becomes zero, while 1e400 has 400 and is refused.
    if (r.ec == std::errc::result_out_of_range && lead_exponent(tok) < 0)
        x = 0;
    else if (r.ec != std::errc() || r.ptr != body.data() + body.size())
        return false;
    v = neg ? -x : x;
    return true;
}

}  // namespace

// Only the first error is kept. The result is false in every case, so callers can return the call
// itself. Line and column are counted here from the start of the text, so the scanners need to
// track nothing but i_; the column counts bytes.
bool Parser::fail_at(std::size_t pos, Code code, std::string detail) {
    if (err_) return false;
    // Running out of text gets its own code, but the detail of what was expected is kept.
    if (code == Code::Expected && pos >= s_.size()) code = Code::UnexpectedEnd;
    Error e{code, std::move(detail), 1, 1, found_at(pos)};
    std::size_t end = std::min(pos, s_.size());
    for (std::size_t k = 0; k < end; ++k) {
        if (s_[k] == '\n') {
            ++e.line;
            e.column = 1;
        } else {
            ++e.column;
        }
    }
    err_ = std::move(e);
    return false;
}

// fail fills found with the text at the current place; here the count is wanted, so it is replaced
// afterwards. Call this only while no error is set, or the earlier error's found would be
// overwritten.
bool Parser::fail_length(std::size_t expected, std::size_t found) {
    fail(Code::WrongLength, std::to_string(expected));
    err_->found = std::to_string(found);
    return false;
}

bool Parser::fail(Code code, std::string detail) { return fail_at(i_, code, std::move(detail)); }

// Picks a readable piece of the text for a message: a whole name, a run of number characters or
// one character. Control characters are given by number, so a zero byte shows as U+0000.
std::string Parser::found_at(std::size_t pos) const {
    if (pos >= s_.size()) return "end of text";
    char c = s_[pos];
    std::size_t j = pos;
    if (ident_start(c)) {
        while (j < s_.size() && ident_char(s_[j])) ++j;
    } else if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        // The run is wider than a valid number, so a malformed 1.2.3 or 12ab is shown whole.
        ++j;
        while (j < s_.size() && (ident_char(s_[j]) || s_[j] == '.' || s_[j] == '+' || s_[j] == '-')) ++j;
    } else {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return fmt::format("U+{:04X}", unsigned(u));
        decode_utf8(s_, j);
    }
    // Long tokens (a fuzzer's million digits) are cut for the message.
    std::size_t len = std::min<std::size_t>(j - pos, 40);
    while (len < j - pos && (static_cast<unsigned char>(s_[pos + len]) & 0xC0) == 0x80) --len;
    return fmt::format("`{}`", s_.substr(pos, len));
}

bool Parser::begin() {
    // The size comes first, so an oversized text is refused without being scanned.
    if (s_.size() > limits_.max_bytes) {
        err_ = Error{Code::TooLarge, std::to_string(limits_.max_bytes), 0, 0, {}};
        return false;
    }
    if (!valid_utf8(s_)) {
        err_ = Error{Code::InvalidUtf8, {}, 0, 0, {}};
        return false;
    }
    return true;
}

bool Parser::finish() {
    skip_ws();
    if (i_ < s_.size()) return fail(Code::TrailingText);
    return true;
}

void Parser::skip_ws() {
    const std::size_t n = s_.size();
    while (i_ < n) {
        char c = s_[i_];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            ++i_;
        } else if (c == '/' && i_ + 1 < n && s_[i_ + 1] == '/') {
            // A line comment ends after its newline, or with the text when there is none.
            const void* nl = std::memchr(s_.data() + i_, '\n', n - i_);
            i_ = nl ? std::size_t(static_cast<const char*>(nl) - s_.data()) + 1 : n;
        } else if (c == '/' && i_ + 1 < n && s_[i_ + 1] == '*') {
            // Block comments nest. One left open runs to the end of the
            // text, where the next token is then missing.
            std::size_t level = 1;
            i_ += 2;
            while (i_ < n && level > 0) {
                if (s_[i_] == '/' && i_ + 1 < n && s_[i_ + 1] == '*')
                    ++level, i_ += 2;
                else if (s_[i_] == '*' && i_ + 1 < n && s_[i_ + 1] == '/')
                    --level, i_ += 2;
                else
                    ++i_;
            }
        } else {
            return;
        }
    }
}

// White space and comments are consumed even when the character does not match; the character
// itself stays unread.
bool Parser::peek(char c) {
    skip_ws();
    return i_ < s_.size() && s_[i_] == c;
}

bool Parser::eat(char c) {
    if (!peek(c)) return false;
    ++i_;
    return true;
}

bool Parser::expect(char c) {
    if (eat(c)) return true;
    char what[4] = {'`', c, '`', 0};
    return expected(what);
}

// The result is a view into the parsed text and lives only as long as that text. Words such as
// true, None and inf are returned like other names; telling them apart is up to the caller.
std::string_view Parser::ident() {
    skip_ws();
    std::size_t j = i_;
    if (j >= s_.size() || !ident_start(s_[j])) return {};
    while (j < s_.size() && ident_char(s_[j])) ++j;
    std::string_view name = s_.substr(i_, j - i_);
    i_ = j;
    return name;
}

// Looks ahead and then restores the position: (a: 1) is a struct, (a, 1) a tuple.
bool Parser::field_follows() {
    std::size_t save = i_;
    bool r = !ident().empty() && peek(':');
    i_ = save;
    return r;
}

// The caller has just consumed the opening bracket, so i_ - 1 places the error on it. With a limit
// of 128, the 129th container open at once fails.
bool Parser::enter() {
    if (++depth_ > limits_.max_depth) return fail_at(i_ - 1, Code::TooDeep, std::to_string(limits_.max_depth));
    return true;
}

// False has two meanings: with no error set there is no number here, and with one the number is
// malformed. Callers tell them apart with failed(). In both cases i_ stays where it was.
bool Parser::number_token(std::string_view& tok, bool& is_float) {
    const std::size_t n = s_.size(), start = i_;
    std::size_t j = i_;
    is_float = false;
    if (j < n && (s_[j] == '+' || s_[j] == '-')) ++j;
    // The word must end there, so info is not read as inf followed by o.
    auto word = [&](std::string_view w) {
        return s_.substr(j, w.size()) == w && (j + w.size() >= n || !ident_char(s_[j + w.size()]));
    };
    if (word("inf") || word("NaN")) {
        j += 3;
        is_float = true;
    } else {
        std::size_t digits = 0;
        while (j < n && is_digit(s_[j])) ++j, ++digits;
        if (j < n && s_[j] == '.') {
            ++j;
            is_float = true;
            while (j < n && is_digit(s_[j])) ++j, ++digits;
        }
        // A sign or a point alone is no number, but .5 and 5. are: one digit on either side of the
        // point is enough.
        if (digits == 0) return false;
        if (j < n && (s_[j] == 'e' || s_[j] == 'E')) {
            std::size_t k = j + 1;
            if (k < n && (s_[k] == '+' || s_[k] == '-')) ++k;
            if (k >= n || !is_digit(s_[k])) return fail_at(start, Code::BadNumber);
            while (k < n && is_digit(s_[k])) ++k;
            j = k;
            is_float = true;
        }
        // Something like 12ab or 1.2.3 is refused here rather than split into a number and
        // leftover text.
        if (j < n && (ident_char(s_[j]) || s_[j] == '.')) return fail_at(start, Code::BadNumber);
    }
    tok = s_.substr(start, j - start);
    i_ = j;
    return true;
}

// Sign and magnitude are returned apart, so one function covers both the signed and the unsigned
// 64-bit range; read_int then narrows the pair to its own type.
bool Parser::read_integer(bool& negative, std::uint64_t& magnitude, std::size_t& start) {
    skip_ws();
    start = i_;
    std::string_view tok;
    bool is_float;
    if (!number_token(tok, is_float)) return failed() ? false : expected("an integer");
    if (is_float) return fail_at(start, Code::Expected, "an integer");
    negative = tok[0] == '-';
    std::size_t k = (tok[0] == '-' || tok[0] == '+') ? 1 : 0;
    std::uint64_t m = 0;
    for (; k < tok.size(); ++k) {
        unsigned d = unsigned(tok[k] - '0');
        // Tests whether m * 10 + d still fits before computing it. With m = 1844674407370955161
        // the digit 5 passes and gives the largest 64-bit value, while 6 fails.
        if (m > (UINT64_MAX - d) / 10) return fail_at(start, Code::OutOfRange, "a 64-bit integer");
        m = m * 10 + d;
    }
    magnitude = m;
    return true;
}

template <class F>
bool Parser::read_number(F& v, const char* type) {
    skip_ws();
    std::size_t start = i_;
    std::string_view tok;
    bool is_float;
    if (!number_token(tok, is_float)) return failed() ? false : expected("a number");
    if (!parse_float(tok, v)) return fail_at(start, Code::OutOfRange, type);
    return true;
}

bool Parser::read_float(float& v) { return read_number(v, "f32"); }
bool Parser::read_float(double& v) { return read_number(v, "f64"); }

bool Parser::read_bool(bool& v) {
    skip_ws();
    std::size_t start = i_;
    std::string_view w = ident();
    if (w == "true")
        v = true;
    else if (w == "false")
        v = false;
    else
        return fail_at(start, Code::Expected, "a boolean");
    return true;
}

// After a backslash: appends the escaped character (or stores it in *single).
bool Parser::read_escape(std::string& out, char32_t* single) {
    if (i_ >= s_.size()) return fail(Code::UnexpectedEnd);
    // On entry i_ is just after the backslash; a bad escape is reported at the backslash itself.
    std::size_t at = i_ - 1;
    char e = s_[i_++];
    char32_t c;
    switch (e) {
        case '"': c = '"'; break;
        case '\'': c = '\''; break;
        case '\\': c = '\\'; break;
        case '/': c = '/'; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case '0': c = 0; break;
        case 'u': {
            c = 0;
            bool braces = i_ < s_.size() && s_[i_] == '{';
            std::size_t max = braces ? 6 : 4, count = 0;
            if (braces) ++i_;
            while (count < max && i_ < s_.size() && hex_value(s_[i_]) >= 0)
                c = c * 16 + char32_t(hex_value(s_[i_++])), ++count;
            if (count == 0 || (!braces && count != 4)) return fail_at(at, Code::BadEscape);
            if (braces && (i_ >= s_.size() || s_[i_++] != '}')) return fail_at(at, Code::BadEscape);
            // Each escape has to name a Unicode scalar value by itself; two surrogate halves are
            // not joined into one character.
            if (!is_scalar(c)) return fail_at(at, Code::BadEscape);
            break;
        }
        default: return fail_at(at, Code::BadEscape);
    }
    if (single)
        *single = c;
    else
        append_utf8(out, c);
    return true;
}

bool Parser::read_string(std::string& v) {
    if (!eat('"')) return expected("a string");
    v.clear();
    const std::size_t n = s_.size();
    while (true) {
        // Plain text is copied in runs up to the next quote or backslash. Line breaks inside the
        // quotes are part of the string.
        std::size_t j = i_;
        while (j < n && s_[j] != '"' && s_[j] != '\\') ++j;
        v.append(s_.substr(i_, j - i_));
        i_ = j;
        if (i_ >= n) return fail(Code::UnexpectedEnd);
        // Steps over the quote or the backslash; after a backslash, that is where read_escape has
        // to start.
        if (s_[i_++] == '"') return true;
        if (!read_escape(v, nullptr)) return false;
    }
}

bool Parser::read_char(char32_t& v) {
    if (!eat('\'')) return expected("a character");
    if (i_ >= s_.size()) return fail(Code::UnexpectedEnd);
    if (s_[i_] == '\\') {
        ++i_;
        std::string unused;
        if (!read_escape(unused, &v)) return false;
    } else {
        v = decode_utf8(s_, i_);
    }
    return expect('\'');
}

// The caller has seen the opening parenthesis but not consumed it. An empty name means there was
// none: () becomes a Unit, while Name() becomes a Tuple without items.
bool Parser::parse_parens(Value* out, std::string_view name) {
    ++i_;  // the opening parenthesis
    if (!enter()) return false;
    if (eat(')')) {
        if (out) {
            out->kind = name.empty() ? Value::Kind::Unit : Value::Kind::Tuple;
            out->text = name;
        }
        leave();
        return true;
    }
    // The first element decides for all: once it has a field name, each later one needs a name
    // too.
    bool is_struct = field_follows();
    // Holds each field's name and place for the repeat check below; it is filled only when the
    // value is being stored.
    std::vector<std::pair<std::string_view, std::size_t>> seen;
    if (out) {
        out->kind = is_struct ? Value::Kind::Struct : Value::Kind::Tuple;
        out->text = name;
    }
    while (!eat(')')) {
        if (is_struct) {
            std::size_t at = here();
            std::string_view f = ident();
            if (f.empty()) return expected("a field name");
            if (!expect(':')) return false;
            if (out) {
                // names and items grow together, so names[k] belongs to items[k].
                out->names.emplace_back(f);
                seen.emplace_back(f, at);
            }
        }
        // The pointer stays good while the item is parsed, because items grows again only in the
        // next round.
        Value* item = out ? &out->items.emplace_back() : nullptr;
        if (!parse_value(item)) return false;
        if (!eat(',') && !peek(')')) return expected("`,` or `)`");
    }
    leave();
    if (seen.size() > 1) {
        // Sorted by name, then place: a repeat follows its first use.
        std::sort(seen.begin(), seen.end());
        auto d = std::adjacent_find(seen.begin(), seen.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; });
        // For (b: 1, a: 2, b: 3) the sorted order is a, b, b, and the error points at the second
        // b.
        if (d != seen.end()) return fail_at(d[1].second, Code::DuplicateField, std::string(d->first));
    }
    return true;
}

// The first character picks the form. With a null out the syntax is still checked but nothing is
// stored. After a failure, out may be partly filled.
bool Parser::parse_value(Value* out) {
    skip_ws();
    if (i_ >= s_.size()) return fail(Code::UnexpectedEnd);
    const std::size_t start = i_;
    const char c = s_[i_];
    if (c == '(') return parse_parens(out, {});
    if (c == '[' || c == '{') {
        const bool map = c == '{';
        const char close = map ? '}' : ']';
        ++i_;
        if (!enter()) return false;
        // A map puts its keys and values into items by turns: {1: 2, 3: 4} gives 1, 2, 3, 4.
        if (out) out->kind = map ? Value::Kind::Map : Value::Kind::List;
        while (!eat(close)) {
            if (!parse_value(out ? &out->items.emplace_back() : nullptr)) return false;
            if (map) {
                if (!expect(':')) return false;
                if (!parse_value(out ? &out->items.emplace_back() : nullptr)) return false;
            }
            if (!eat(',') && !peek(close)) return expected(map ? "`,` or `}`" : "`,` or `]`");
        }
        leave();
        return true;
    }
    if (c == '"') {
        // A skipped string is still decoded, so a bad escape fails here as well.
        std::string tmp;
        std::string& dst = out ? out->text : tmp;
        if (!read_string(dst)) return false;
        if (out) out->kind = Value::Kind::String;
        return true;
    }
    if (c == '\'') {
        char32_t ch;
        if (!read_char(ch)) return false;
        if (out) out->kind = Value::Kind::Char, out->character = ch;
        return true;
    }
    if (is_digit(c) || c == '+' || c == '-' || c == '.') {
        std::string_view tok;
        bool is_float;
        if (!number_token(tok, is_float)) return failed() ? false : expected("a value");
        // The first scan only tells an integer from a float. Going back to the start lets the
        // usual readers convert the token and report range errors at its beginning.
        i_ = start;
        if (is_float) {
            double d;
            if (!read_float(d)) return false;
            if (out) out->kind = Value::Kind::Float, out->number = d;
        } else {
            bool neg;
            std::uint64_t mag;
            std::size_t at;
            if (!read_integer(neg, mag, at)) return false;
            // -0 is stored as plain 0, so negative implies an integer other than zero.
            if (out) out->kind = Value::Kind::Int, out->negative = neg && mag != 0, out->integer = mag;
        }
        return true;
    }
    std::string_view name = ident();
    if (name.empty()) return expected("a value");
    if (name == "true" || name == "false") {
        if (out) out->kind = Value::Kind::Bool, out->boolean = name == "true";
        return true;
    }
    // Only the unsigned words arrive here; +inf and -NaN begin with a sign and take the number
    // branch.
    if (name == "inf" || name == "NaN") {
        if (out) {
            out->kind = Value::Kind::Float;
            out->number =
                name == "inf" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
        }
        return true;
    }
    // An Option holds no item for None and one item for Some.
    if (name == "None") {
        if (out) out->kind = Value::Kind::Option;
        return true;
    }
    if (name == "Some") {
        // Some counts as a nesting level like a bracket, which bounds chains such as
        // Some(Some(1)).
        if (!expect('(') || !enter()) return false;
        if (out) out->kind = Value::Kind::Option;
        if (!parse_value(out ? &out->items.emplace_back() : nullptr)) return false;
        eat(',');
        if (!expect(')')) return false;
        leave();
        return true;
    }
    if (peek('(')) return parse_parens(out, name);
    // No type is known here, so a bare name is kept as text for whoever interprets the value.
    if (out) out->kind = Value::Kind::Ident, out->text = name;
    return true;
}

}  // namespace wux::ron
