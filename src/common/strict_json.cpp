/*
 * Turns JSON text into a tree of values that remember where they began, and reads typed data out
 * of that tree. The parser descends recursively and stops at the first error; numbers stay as
 * their literal text until an accessor converts them to the type asked for. Struct sits on top of
 * a value, finds fields by name in an object or by position in an array, and passes errors on with
 * their line and column. The UTF-8 check is shared by the parser and by the quoting functions that
 * serve writers.
 */
#include "common/strict_json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "common/unique_fd.hpp"

namespace velmoria::json {

std::string Error::text() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// IoError has no fields for a position, so the line and column survive only inside the message.
IoError to_io_error(const Error& e) { return io_error(IoErrorKind::InvalidData, e.text()); }

IoResult<std::string> read_file_bytes(const std::filesystem::path& path) {
    // Not blocking: a pipe under the name would otherwise hold the open until a writer comes.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return make_err(last_io_error());
    struct stat st {};
    // Asks the open descriptor, not the path, so the answer is about the very file that is read
    // even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return make_err(last_io_error());
    // Opening a directory read-only succeeds, so its error has to be made here.
    if (S_ISDIR(st.st_mode)) return make_err(io_error_from_errno(EISDIR));
    // A pipe, socket or device has no end to read to.
    if (!S_ISREG(st.st_mode)) return make_err(io_error(IoErrorKind::Other, std::string(NOT_A_REGULAR_FILE)));
    std::string out;
    // The size is just a hint for the reservation. The loop below runs until read returns 0, so a
    // file that grows or shrinks meanwhile is read to its actual end.
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            // A signal arrived before any data was read; nothing is lost by trying again.
            if (errno == EINTR) continue;
            return make_err(last_io_error());
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

namespace {

// The outermost container has depth 1, so 128 nested ones are accepted and the 129th is refused.
// This bounds the recursion and with it the stack used.
constexpr int kMaxDepth = 128;

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
size_t utf8_sequence_length(std::string_view s, size_t i) {
    // The lead byte gives the length, and for some leads it also narrows the range of the second
    // byte, held in lo and hi.
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c < 0x80) return 1;
    // C0 and C1 are left out: they could only start two-byte forms of ASCII characters, which are
    // overlong.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
        // surrogate. For ED A0 80, which would be U+D800, hi is 9F and the second byte A0 exceeds
        // it, so the answer is 0.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The sequence is cut off by the end of the text; this check must precede the loop, which
    // reads up to s[i + len - 1].
    if (i + len > s.size()) return 0;
    for (size_t j = 1; j < len; ++j) {
        const auto cc = static_cast<unsigned char>(s[i + j]);
        if (cc < (j == 1 ? lo : 0x80) || cc > (j == 1 ? hi : 0xBF)) return 0;
    }
    return len;
}

// Whether a number literal that does not fit a double is too large (rather than too
// small): its decimal magnitude, leading digits plus exponent, is positive.
bool literal_overflows(std::string_view t) {
    // Needed because from_chars reports the same error for both cases. "1e400" has one leading
    // digit plus 400, giving 401, so it is too large; "0.001e-400" has two zeros after the point,
    // giving -2 - 400 = -402, so it is too small.
    size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
    long magnitude = 0;
    bool seen = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        // Leading zeros do not add to the magnitude.
        if (t[i] != '0' || seen) {
            seen = true;
            ++magnitude;
        }
        ++i;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            // After the point just the zeros before the first nonzero digit matter; later digits
            // do not change the magnitude.
            if (!seen) {
                if (t[i] != '0') seen = true;
                else --magnitude;
            }
            ++i;
        }
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        // The loop stops taking digits once the exponent reaches 100000, so it stays at or below
        // 999999 and cannot overflow.
        long exponent = 0;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && exponent < 100000) exponent = exponent * 10 + (t[i++] - '0');
        magnitude += negative ? -exponent : exponent;
    }
    // Without a nonzero digit the value is zero whatever the exponent, as in "0e999".
    return seen && magnitude > 0;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; string() sees to both before
// calling. For U+00E9 the second branch gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// A recursive-descent parser for one run over one text. Its steps share the position and return
// false after storing the error in err_; a caller must then return false at once, so that run()
// hands out the first error with the position where it arose.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    JResult<Value> run() {
        // Without this check the mark would be reported as "expected value", which hides the real
        // cause from the user.
        if (s_.size() >= 3 && s_.substr(0, 3) == "\xEF\xBB\xBF")
            return make_err(Error{"unexpected byte-order mark before the value", 1, 1});
        Value root;
        skip_ws();
        if (!value(root, 0)) return make_err(std::move(err_));
        skip_ws();
        // A document is exactly one value; after it just white space may follow.
        if (pos_ < s_.size()) return make_err(fail_here("trailing characters"));
        return root;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
    uint32_t line_ = 1;
    // Offset of the current line's first byte, from which columns are derived.
    size_t line_start_ = 0;
    Error err_;

    // Columns start at 1 and count bytes, not characters: with line_start_ 10 and pos 14 the
    // column is 5, and a two-byte character moves it by two.
    uint32_t column_at(size_t pos) const { return static_cast<uint32_t>(pos - line_start_ + 1); }

    Error fail_here(std::string message) {
        // An error at the end of input points after the last byte, as readers expect.
        return Error{std::move(message), line_, column_at(pos_)};
    }
    // Returns false so that a step can end with "return fail(...)".
    bool fail(std::string message) {
        err_ = fail_here(std::move(message));
        return false;
    }

    // The one place where lines are counted. That is enough because a raw newline inside a string
    // is refused as a control character, and no other token can contain one.
    void skip_ws() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '\n') {
                ++line_;
                // The new line starts after the newline byte. A carriage return is plain white
                // space, so CRLF counts as one line.
                line_start_ = ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    void mark(Value& v) const {
        v.line_ = line_;
        v.column_ = column_at(pos_);
    }

    bool value(Value& v, int depth) {
        if (pos_ >= s_.size()) return fail("EOF while parsing a value");
        // Marked before a byte of the value is consumed, so later type errors point at its start.
        mark(v);
        const char c = s_[pos_];
        switch (c) {
            // Containers alone deepen the nesting; scalars are read at the level they stand in.
            case '{': return object(v, depth + 1);
            case '[': return array(v, depth + 1);
            case '"':
                v.type_ = Type::String;
                return string(v.text_);
            case 't': return literal(v, "true", Type::Bool, true);
            case 'f': return literal(v, "false", Type::Bool, false);
            case 'n': return literal(v, "null", Type::Null, false);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number(v);
                return fail("expected value");
        }
    }

    // Compares byte by byte, so the error points at the first wrong one: for "trux" that is column
    // 4. What follows the word is not checked here; "truex" passes and the caller then refuses the
    // x.
    bool literal(Value& v, std::string_view word, Type type, bool b) {
        for (char w : word) {
            if (pos_ >= s_.size()) return fail("EOF while parsing a value");
            if (s_[pos_] != w) return fail("expected ident");
            ++pos_;
        }
        v.type_ = type;
        v.bool_ = b;
        return true;
    }

    // Walks the JSON grammar and keeps the literal as text. The range of an integer is not checked
    // here, because the width wanted is known only when an accessor is called.
    bool number(Value& v) {
        const size_t start = pos_;
        auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
        bool integer = true;
        if (s_[pos_] == '-') ++pos_;
        if (!digit()) return pos_ >= s_.size() ? fail("EOF while parsing a value") : fail("invalid number");
        if (s_[pos_] == '0') {
            ++pos_;
            // JSON allows no leading zeros: "0" and "0.5" pass, "01" is refused.
            if (digit()) return fail("invalid number");
        } else {
            while (digit()) ++pos_;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            integer = false;
            ++pos_;
            if (!digit()) return pos_ >= s_.size() ? fail("EOF while parsing a value") : fail("invalid number");
            while (digit()) ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            integer = false;
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (!digit()) return pos_ >= s_.size() ? fail("EOF while parsing a value") : fail("invalid number");
            while (digit()) ++pos_;
        }
        v.type_ = Type::Number;
        v.integer_ = integer;
        // The text as written keeps every digit of a 64-bit integer, which a double could not.
        v.text_.assign(s_.substr(start, pos_ - start));
        // A trial conversion whose result is dropped: it refuses "1e400" while parsing, but lets
        // "1e-400" through, which as_f64 later reads as 0.
        if (!integer) {
            double d = 0;
            auto [p, ec] = std::from_chars(v.text_.data(), v.text_.data() + v.text_.size(), d);
            if (ec == std::errc::result_out_of_range && literal_overflows(v.text_)) {
                // Back to the first character, so that the error points at the number and not
                // behind it.
                pos_ = start;
                return fail("number out of range");
            }
        }
        return true;
    }

    // Reads exactly four hex digits in either case: "00e9" gives 14 * 16 + 9 = 233. On a bad digit
    // pos_ stays on it, which is where the error points.
    bool hex4(uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= s_.size()) return fail("EOF while parsing a string");
            const char c = s_[pos_];
            uint32_t d;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else return fail("invalid escape");
            out = out * 16 + d;
            ++pos_;
        }
        return true;
    }

    // Expects pos_ on the opening quote and leaves it after the closing one. Decodes into out, for
    // keys and text values alike; on failure out may hold a part of the string.
    bool string(std::string& out) {
        ++pos_;  // opening quote
        out.clear();
        while (true) {
            // Plain ASCII is copied in whole runs; a quote, a backslash, a control character or a
            // byte above ASCII ends the run and is handled below.
            size_t run = pos_;
            while (run < s_.size()) {
                const auto c = static_cast<unsigned char>(s_[run]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++run;
            }
            out.append(s_.data() + pos_, run - pos_);
            pos_ = run;
            if (pos_ >= s_.size()) return fail("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                // Checked before it is copied, so what a successful call leaves in out is valid
                // UTF-8.
                const size_t len = utf8_sequence_length(s_, pos_);
                if (len == 0) return fail("invalid unicode code point");
                out.append(s_.data() + pos_, len);
                pos_ += len;
                continue;
            }
            // An escape.
            ++pos_;
            if (pos_ >= s_.size()) return fail("EOF while parsing a string");
            const char e = s_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(cp)) return false;
                    // The second half of a pair is legal only right after a first half, and there
                    // the branch below consumes it.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
                            return fail("lone leading surrogate in hex escape");
                        pos_ += 2;
                        uint32_t lo;
                        if (!hex4(lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    // Steps back onto the unknown letter so that the error points at it.
                    --pos_;
                    return fail("invalid escape");
            }
        }
    }

    // Expects pos_ on the opening bracket; depth already counts this array.
    bool array(Value& v, int depth) {
        if (depth > kMaxDepth) return fail("recursion limit exceeded");
        v.type_ = Type::Array;
        ++pos_;
        skip_ws();
        // The empty array is settled before the loop, because inside it a closing bracket at the
        // start of an element can only follow a comma.
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_ws();
            if (pos_ >= s_.size()) return fail("EOF while parsing a list");
            if (s_[pos_] == ']') return fail("trailing comma");
            // The element is appended first and then parsed in place. The reference stays valid
            // during the call, since nested values are added to the element's own lists and not to
            // this one.
            v.items_.emplace_back();
            if (!value(v.items_.back(), depth)) return false;
            skip_ws();
            if (pos_ >= s_.size()) return fail("EOF while parsing a list");
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail("expected `,` or `]`");
        }
    }

    // Members are kept in the order of the text, duplicates included; a repeated key is noticed
    // when Struct::find looks it up.
    bool object(Value& v, int depth) {
        if (depth > kMaxDepth) return fail("recursion limit exceeded");
        v.type_ = Type::Object;
        ++pos_;
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_ws();
            if (pos_ >= s_.size()) return fail("EOF while parsing an object");
            if (s_[pos_] == '}') return fail("trailing comma");
            if (s_[pos_] != '"') return fail("key must be a string");
            // The key gets a position of its own, apart from the value's, so that duplicate and
            // variant errors can point at it.
            Member& m = v.members_.emplace_back();
            m.line = line_;
            m.column = column_at(pos_);
            if (!string(m.key)) return false;
            skip_ws();
            if (pos_ >= s_.size()) return fail("EOF while parsing an object");
            if (s_[pos_] != ':') return fail("expected `:`");
            ++pos_;
            skip_ws();
            if (!value(m.value, depth)) return false;
            skip_ws();
            if (pos_ >= s_.size()) return fail("EOF while parsing an object");
            if (s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (s_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail("expected `,` or `}`");
        }
    }
};

// The limit is the largest value of the 32-bit type that lines and columns are stored in.
JResult<Value> parse(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return make_err(Error{"document too large", 0, 0});
    // The tree copies the keys, strings and number literals it keeps, so the bytes need not
    // outlive this call.
    return Parser(bytes).run();
}

// ---- Value --------------------------------------------------------------------------

Error Value::error(std::string message) const { return Error{std::move(message), line_, column_}; }

// Names the value for error messages. Numbers are told apart by spelling, not by size: 1 is an
// integer, 1.0 a floating point.
std::string Value::describe() const {
    switch (type_) {
        case Type::Null: return "null";
        case Type::Bool: return bool_ ? "boolean `true`" : "boolean `false`";
        case Type::Number: return (integer_ ? "integer `" : "floating point `") + text_ + "`";
        case Type::String: {
            std::string out = "string ";
            // Quoting escapes line breaks and other control characters, so the message stays on
            // one line.
            append_quoted(out, text_);
            return out;
        }
        case Type::Array: return "sequence";
        case Type::Object: return "map";
    }
    return "value";
}

// Asking the number 3 for a string gives "invalid type: integer `3`, expected a string", at the
// position of the 3.
Error Value::type_error(std::string_view expected) const {
    return error("invalid type: " + describe() + ", expected " + std::string(expected));
}

JResult<bool> Value::as_bool() const {
    if (type_ != Type::Bool) return make_err(type_error("a boolean"));
    return bool_;
}

JResult<std::string> Value::as_string() const {
    if (type_ != Type::String) return make_err(type_error("a string"));
    return text_;
}

// The view points into this value and is valid only while the value lives unchanged; as_string
// gives a copy instead.
JResult<std::string_view> Value::as_string_view() const {
    if (type_ != Type::String) return make_err(type_error("a string"));
    return std::string_view(text_);
}

namespace {

// Integers of a given width: sign and fraction are checked before the range.
template <typename T>
JResult<T> integer_of(const Value& v, std::string_view name) {
    if (v.type() != Type::Number) return make_err(v.type_error(name));
    const std::string& t = v.text();
    // A fraction or exponent makes this a type error even when the number is whole: "1.0" and
    // "1e3" are refused as integers.
    if (t.find_first_of(".eE") != std::string::npos) return make_err(v.type_error(name));
    T out{};
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // Both conditions are needed, since from_chars also succeeds on a valid beginning and leaves
    // the rest.
    if (ec == std::errc() && p == t.data() + t.size()) return out;
    // For unsigned types from_chars takes no minus sign, so zero written as "-0" is let through
    // here; "-1" falls to the error below, as does "300" for a u8.
    if (t == "-0") return T{0};
    return make_err(v.error("invalid value: integer `" + t + "`, expected " + std::string(name)));
}

}  // namespace

JResult<uint64_t> Value::as_u64() const { return integer_of<uint64_t>(*this, "u64"); }
JResult<uint32_t> Value::as_u32() const { return integer_of<uint32_t>(*this, "u32"); }
JResult<uint16_t> Value::as_u16() const { return integer_of<uint16_t>(*this, "u16"); }
JResult<uint8_t> Value::as_u8() const { return integer_of<uint8_t>(*this, "u8"); }
JResult<int64_t> Value::as_i64() const { return integer_of<int64_t>(*this, "i64"); }
JResult<int32_t> Value::as_i32() const { return integer_of<int32_t>(*this, "i32"); }

// Accepts integers too: "3" gives 3.0. Digits beyond a double's precision are rounded.
JResult<double> Value::as_f64() const {
    if (type_ != Type::Number) return make_err(type_error("f64"));
    double d = 0;
    auto [p, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), d);
    if (ec == std::errc::result_out_of_range) {
        // Tiny magnitudes underflow to zero; huge ones are refused by the parser, but
        // very long integers can still land here.
        if (literal_overflows(text_)) return make_err(error("number out of range"));
        return 0.0;
    }
    if (ec != std::errc()) return make_err(error("invalid number"));
    return d;
}

JResult<float> Value::as_f32() const {
    // Checked here although as_f64 checks it as well, so that the message names f32 and not f64.
    if (type_ != Type::Number) return make_err(type_error("f32"));
    auto d = as_f64();
    if (!d) return make_err(d.error());
    return static_cast<float>(*d);
}

// The caller words what it expected, for the error message. The pointer refers to this value's own
// list and lives no longer than the value.
JResult<const std::vector<Value>*> Value::as_array(std::string_view expected) const {
    if (type_ != Type::Array) return make_err(type_error(expected));
    return &items_;
}

JResult<const std::vector<Member>*> Value::as_object(std::string_view expected) const {
    if (type_ != Type::Object) return make_err(type_error(expected));
    return &members_;
}

// All or nothing: the first element that is not a string ends the call with an error at that
// element's position.
JResult<std::vector<std::string>> Value::as_string_list() const {
    if (type_ != Type::Array) return make_err(type_error("a sequence"));
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const Value& item : items_) {
        if (item.type_ != Type::String) return make_err(item.type_error("a string"));
        out.push_back(item.text_);
    }
    return out;
}

JResult<std::vector<uint32_t>> Value::as_u32_list() const {
    if (type_ != Type::Array) return make_err(type_error("a sequence"));
    std::vector<uint32_t> out;
    out.reserve(items_.size());
    for (const Value& item : items_) {
        auto n = item.as_u32();
        // The error already carries the element's position, so it is passed on as it is.
        if (!n) return make_err(n.error());
        out.push_back(*n);
    }
    return out;
}

// ---- Struct -------------------------------------------------------------------------

JResult<Struct> Struct::open(const Value& value, std::string_view name,
                             std::initializer_list<std::string_view> fields, size_t min_len) {
    // An object's missing fields are not checked here; they show up when they are read. The Struct
    // keeps a pointer to the value and views of the names, so both must outlive it.
    if (value.type() == Type::Object) return Struct(&value, name, std::vector<std::string_view>(fields));
    if (value.type() == Type::Array) {
        // In array form the fields go by position, in the order of the list. With three fields and
        // min_len 2, arrays of 2 or 3 elements are taken, and those of 1 or 4 refused.
        const size_t n = value.items().size();
        if (n < min_len || n > fields.size())
            return make_err(value.error("invalid length " + std::to_string(n) + ", expected " +
                                        std::string(name) + " with " + std::to_string(fields.size()) +
                                        " elements"));
        return Struct(&value, name, std::vector<std::string_view>(fields));
    }
    return make_err(value.type_error(name));
}

// An absent field has no position, so the error points at the start of the surrounding value.
Error Struct::missing(std::string_view key) const {
    return value_->error("missing field `" + std::string(key) + "`");
}

// Has three outcomes: an error for a duplicate key, a null pointer for an absent field, and
// otherwise the value. A JSON null counts as present.
JResult<const Value*> Struct::find(std::string_view key) const {
    if (value_->is_array()) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i] == key) {
                const auto& items = value_->items();
                // A shorter array leaves the last fields absent, which is handled like a key
                // missing from an object.
                return i < items.size() ? &items[i] : static_cast<const Value*>(nullptr);
            }
        }
        return static_cast<const Value*>(nullptr);
    }
    // The search goes on after a match, since only a full pass can find a second one; the error
    // then points at the later key.
    const Value* found = nullptr;
    for (const Member& m : value_->members()) {
        if (m.key != key) continue;
        if (found) return make_err(Error{"duplicate field `" + m.key + "`", m.line, m.column});
        found = &m.value;
    }
    return found;
}

// Answers null both for an absent field and for a duplicate one; find tells the two apart.
const Value* Struct::get(std::string_view key) const {
    auto r = find(key);
    return r ? *r : nullptr;
}

JResult<const Value*> Struct::require(std::string_view key) const {
    auto r = find(key);
    if (!r) return r;
    if (!*r) return make_err(missing(key));
    return r;
}

namespace {

// Looks the field up, converts it with get and stores it. The assignment comes last, so out keeps
// its old content whenever an error is returned.
template <typename T, typename Get>
JStatus read_required(const Struct& s, std::string_view key, T& out, Get get) {
    auto v = s.require(key);
    if (!v) return make_err(v.error());
    auto r = get(**v);
    if (!r) return make_err(r.error());
    out = std::move(*r);
    return ok_unit();
}

// An absent field succeeds and leaves out as the caller set it, which is how defaults are given.
// An explicit null is not absent: it reaches get, and the accessors used below refuse it as a
// wrong type.
template <typename T, typename Get>
JStatus read_with_default(const Struct& s, std::string_view key, T& out, Get get) {
    auto v = s.find(key);
    if (!v) return make_err(v.error());
    if (!*v) return ok_unit();
    auto r = get(**v);
    if (!r) return make_err(r.error());
    out = std::move(*r);
    return ok_unit();
}

// Here absent and null mean the same, and both empty out even if it held a value before. A value
// of the wrong type is still an error.
template <typename T, typename Get>
JStatus read_optional(const Struct& s, std::string_view key, std::optional<T>& out, Get get) {
    auto v = s.find(key);
    if (!v) return make_err(v.error());
    if (!*v || (*v)->is_null()) {
        out.reset();
        return ok_unit();
    }
    auto r = get(**v);
    if (!r) return make_err(r.error());
    out = std::move(*r);
    return ok_unit();
}

}  // namespace

// The type of out selects the overload, and the overload the accessor, so changing a variable's
// type also changes which JSON is accepted for it.
JStatus Struct::read(std::string_view key, bool& out) const {
    return read_required(*this, key, out, [](const Value& v) { return v.as_bool(); });
}
JStatus Struct::read(std::string_view key, std::string& out) const {
    return read_required(*this, key, out, [](const Value& v) { return v.as_string(); });
}
JStatus Struct::read(std::string_view key, uint64_t& out) const {
    return read_required(*this, key, out, [](const Value& v) { return v.as_u64(); });
}
JStatus Struct::read(std::string_view key, uint32_t& out) const {
    return read_required(*this, key, out, [](const Value& v) { return v.as_u32(); });
}
JStatus Struct::read(std::string_view key, int64_t& out) const {
    return read_required(*this, key, out, [](const Value& v) { return v.as_i64(); });
}
JStatus Struct::read(std::string_view key, double& out) const {
    return read_required(*this, key, out, [](const Value& v) { return v.as_f64(); });
}
JStatus Struct::read(std::string_view key, std::vector<std::string>& out) const {
    return read_required(*this, key, out, [](const Value& v) { return v.as_string_list(); });
}

// Set out to its default before the call: with true in it and no such key, it stays true.
JStatus Struct::read_default(std::string_view key, bool& out) const {
    return read_with_default(*this, key, out, [](const Value& v) { return v.as_bool(); });
}
JStatus Struct::read_default(std::string_view key, std::string& out) const {
    return read_with_default(*this, key, out, [](const Value& v) { return v.as_string(); });
}
JStatus Struct::read_default(std::string_view key, uint32_t& out) const {
    return read_with_default(*this, key, out, [](const Value& v) { return v.as_u32(); });
}
JStatus Struct::read_default(std::string_view key, uint64_t& out) const {
    return read_with_default(*this, key, out, [](const Value& v) { return v.as_u64(); });
}
JStatus Struct::read_default(std::string_view key, float& out) const {
    return read_with_default(*this, key, out, [](const Value& v) { return v.as_f32(); });
}
JStatus Struct::read_default(std::string_view key, std::vector<std::string>& out) const {
    return read_with_default(*this, key, out, [](const Value& v) { return v.as_string_list(); });
}
JStatus Struct::read_default(std::string_view key, std::vector<uint32_t>& out) const {
    return read_with_default(*this, key, out, [](const Value& v) { return v.as_u32_list(); });
}

// Suits fields for which having no value differs from having an empty one: an empty string is
// stored, a null is not.
JStatus Struct::read_opt(std::string_view key, std::optional<std::string>& out) const {
    return read_optional(*this, key, out, [](const Value& v) { return v.as_string(); });
}
JStatus Struct::read_opt(std::string_view key, std::optional<uint64_t>& out) const {
    return read_optional(*this, key, out, [](const Value& v) { return v.as_u64(); });
}
JStatus Struct::read_opt(std::string_view key, std::optional<uint32_t>& out) const {
    return read_optional(*this, key, out, [](const Value& v) { return v.as_u32(); });
}
JStatus Struct::read_opt(std::string_view key, std::optional<bool>& out) const {
    return read_optional(*this, key, out, [](const Value& v) { return v.as_bool(); });
}

// ---- enums and writing --------------------------------------------------------------

namespace {

// For the name x and the names a and b the message reads "unknown variant `x`, expected one of
// `a`, `b`".
Error unknown_variant(std::string_view name, const std::vector<std::string_view>& names, uint32_t line,
                      uint32_t column) {
    std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) message += ", ";
        message += "`" + std::string(names[i]) + "`";
    }
    return Error{std::move(message), line, column};
}

}  // namespace

// Takes a variant as "Name" or as {"Name": null} and returns its index in names, so the order of
// that list must match what the caller does with the index.
JResult<size_t> read_unit_variant(const Value& value, const std::vector<std::string_view>& names) {
    std::string_view name;
    uint32_t line = value.line(), column = value.column();
    if (value.is_string()) {
        name = value.text();
    } else if (value.is_object() && value.members().size() == 1) {
        const Member& m = value.members().front();
        // The variants read here carry no data, so in the object form a value other than null is
        // refused.
        if (!m.value.is_null()) return make_err(m.value.type_error("unit variant"));
        name = m.key;
        // In the object form an unknown name is reported at the key, not at the opening brace.
        line = m.line;
        column = m.column;
    } else {
        return make_err(value.type_error("variant identifier"));
    }
    // Names are compared byte for byte, so case matters.
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return i;
    return make_err(unknown_variant(name, names, line, column));
}

bool is_valid_utf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        // Runs of ASCII, the common case, eight bytes at a time.
        uint64_t word;
        // The mask holds the top bit of each of the eight bytes, so the result is zero just when
        // they are all ASCII, whatever the byte order. memcpy is used because i need not be
        // aligned. A tail shorter than eight bytes, or a word with a higher byte in it, is checked
        // below one sequence at a time.
        if (i + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
            i += 8;
            continue;
        }
        const size_t len = utf8_sequence_length(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

namespace {

// With kCheck, UTF-8 is checked on the way: at an invalid sequence what was appended is
// taken back and the answer is false.
template <bool kCheck>
bool quote(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Remembers the length before the opening quote, so that a failed check can cut off everything
    // appended here and keep the caller's earlier text.
    const size_t start = out.size();
    out.push_back('"');
    // Start of the bytes not yet copied. They are appended in one piece when an escape or the end
    // is reached.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes that need no escape just lengthen the run. Without kCheck this includes those
        // above ASCII.
        if (c >= 0x20 && c != '"' && c != '\\' && (!kCheck || c < 0x80)) continue;
        if (kCheck && c >= 0x80) {
            const size_t len = utf8_sequence_length(text, i);
            if (len == 0) {
                out.resize(start);
                return false;
            }
            // One less than the length, because the loop adds the last step itself. The sequence
            // stays in the current run and is copied with its neighbours.
            i += len - 1;
            continue;
        }
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    // Copies what follows the last escape, or the whole text if it had none.
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
    return true;
}

}  // namespace

// Passes bytes above ASCII on unchecked, so the result is valid UTF-8 only if the text was.
void append_quoted(std::string& out, std::string_view text) { quote<false>(out, text); }

// On false, out is as it was before the call, so the caller can append a substitute in its place.
bool append_quoted_utf8(std::string& out, std::string_view text) { return quote<true>(out, text); }

}  // namespace velmoria::json
