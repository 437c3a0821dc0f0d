#pragma once
// The strict JSON reader every file of ours goes through.
//
// nlohmann's DOM parser keeps the last of two equal keys and skips a byte-order mark,
// so files we read back are parsed here instead: a leading BOM is an error, only white
// space (space, tab, LF, CR) may follow the root value, strings must be valid UTF-8,
// and errors carry the line and column (1-based, columns count bytes).
//
// Usage, for a record that may come as an object or as an array in field order:
//
//   auto root = json::parse(bytes);                     // Result<Value, Error>
//   if (!root) return root.error();
//   auto rec = json::Struct::open(*root, "struct Feed", {"version", "notes", "files"}, 1);
//   if (!rec) return rec.error();                       // 1 = fields the array form needs
//   std::string version;
//   std::optional<std::string> notes;
//   if (auto s = rec->read("version", version); !s) return s.error();  // required
//   if (auto s = rec->read_opt("notes", notes); !s) return s.error();  // absent or null = none
//   if (const json::Value* files = rec->get("files")) { ... }          // any shape, by hand
//
// A key given twice is a "duplicate field" error (for the keys a record asks for);
// keys the record never asks for are skipped. Typed getters check integers for sign,
// fraction and width ("invalid value: integer `-1`, expected u32"). Every error reads
// "<message> at line L column C"; turn it into an IoError with json::to_io_error.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.hpp"
#include "common/result.hpp"

namespace velmoria::json {

struct Error {
    std::string message;
    uint32_t line = 0;
    uint32_t column = 0;
    // "<message> at line L column C" (just the message when there is no position).
    std::string text() const;
};

template <typename T>
using JResult = velmoria::Result<T, Error>;
using JStatus = velmoria::Result<Unit, Error>;

// An InvalidData IoError carrying the error's text.
IoError to_io_error(const Error& e);

// The error of a name that is neither a regular file nor a folder (a pipe, a device).
inline constexpr std::string_view NOT_A_REGULAR_FILE = "not a regular file";
// The whole file, for parsing; a missing file is kind NotFound, a folder IsADirectory.
// Only regular files are read; anything else fails with NOT_A_REGULAR_FILE without waiting.
IoResult<std::string> read_file_bytes(const std::filesystem::path& path);

enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

struct Member;

class Value {
public:
    Type type() const { return type_; }
    uint32_t line() const { return line_; }
    uint32_t column() const { return column_; }
    bool is_null() const { return type_ == Type::Null; }
    bool is_object() const { return type_ == Type::Object; }
    bool is_array() const { return type_ == Type::Array; }
    bool is_string() const { return type_ == Type::String; }

    // Raw access without checks: the string's text or the number's literal.
    const std::string& text() const { return text_; }
    bool bool_value() const { return bool_; }
    const std::vector<Value>& items() const { return items_; }
    const std::vector<Member>& members() const { return members_; }

    // Typed getters; a wrong shape gives "invalid type: ..., expected ...".
    JResult<bool> as_bool() const;
    JResult<std::string> as_string() const;
    JResult<std::string_view> as_string_view() const;
    JResult<uint64_t> as_u64() const;
    JResult<uint32_t> as_u32() const;
    JResult<uint16_t> as_u16() const;
    JResult<uint8_t> as_u8() const;
    JResult<int64_t> as_i64() const;
    JResult<int32_t> as_i32() const;
    JResult<double> as_f64() const;  // any number, integer or not
    JResult<float> as_f32() const;
    // The value must be an array; its elements are not checked.
    JResult<const std::vector<Value>*> as_array(std::string_view expected = "a sequence") const;
    // The value must be an object; duplicate keys are not checked here.
    JResult<const std::vector<Member>*> as_object(std::string_view expected = "a map") const;
    JResult<std::vector<std::string>> as_string_list() const;
    JResult<std::vector<uint32_t>> as_u32_list() const;

    // An error positioned at this value.
    Error error(std::string message) const;
    // "invalid type: <what this is>, expected <expected>"
    Error type_error(std::string_view expected) const;
    // How the value is named in errors: "string \"x\"", "integer `3`", "map", ...
    std::string describe() const;

private:
    friend class Parser;
    Type type_ = Type::Null;
    bool bool_ = false;
    bool integer_ = false;  // a number without fraction or exponent
    uint32_t line_ = 0;
    uint32_t column_ = 0;
    std::string text_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

struct Member {
    std::string key;
    uint32_t line = 0;  // position of the key
    uint32_t column = 0;
    Value value;
};

// Parses one whole document strictly (see the top of this file). Nesting deeper than
// 128 arrays or objects is refused.
JResult<Value> parse(std::string_view bytes);

// A record read from an object (by key) or from an array (by field position).
class Struct {
public:
    // `fields` in declaration order; `min_len` is how many leading fields an array form
    // must hold (more than fields.size() is always an error). The texts must outlive
    // the Struct.
    static JResult<Struct> open(const Value& value, std::string_view name,
                                std::initializer_list<std::string_view> fields, size_t min_len);

    bool is_array() const { return value_->is_array(); }
    const Value& value() const { return *value_; }

    // The field's value, or nullptr when absent; a key given twice is an error.
    JResult<const Value*> find(std::string_view key) const;
    // As find, but an error (duplicate) reads as absent; check with find first if needed.
    const Value* get(std::string_view key) const;
    // A required field: "missing field `key`" when absent.
    JResult<const Value*> require(std::string_view key) const;

    // Required fields.
    JStatus read(std::string_view key, bool& out) const;
    JStatus read(std::string_view key, std::string& out) const;
    JStatus read(std::string_view key, uint64_t& out) const;
    JStatus read(std::string_view key, uint32_t& out) const;
    JStatus read(std::string_view key, int64_t& out) const;
    JStatus read(std::string_view key, double& out) const;
    JStatus read(std::string_view key, std::vector<std::string>& out) const;
    // Fields with a default: absent leaves `out` as it is; null is a type error.
    JStatus read_default(std::string_view key, bool& out) const;
    JStatus read_default(std::string_view key, std::string& out) const;
    JStatus read_default(std::string_view key, uint32_t& out) const;
    JStatus read_default(std::string_view key, uint64_t& out) const;
    JStatus read_default(std::string_view key, float& out) const;
    JStatus read_default(std::string_view key, std::vector<std::string>& out) const;
    JStatus read_default(std::string_view key, std::vector<uint32_t>& out) const;
    // Optional fields: absent or null gives none.
    JStatus read_opt(std::string_view key, std::optional<std::string>& out) const;
    JStatus read_opt(std::string_view key, std::optional<uint64_t>& out) const;
    JStatus read_opt(std::string_view key, std::optional<uint32_t>& out) const;
    JStatus read_opt(std::string_view key, std::optional<bool>& out) const;

    // Errors positioned at the record.
    Error error(std::string message) const { return value_->error(std::move(message)); }
    Error missing(std::string_view key) const;

private:
    Struct(const Value* v, std::string_view name, std::vector<std::string_view> fields)
        : value_(v), name_(name), fields_(std::move(fields)) {}
    const Value* value_;
    std::string_view name_;
    std::vector<std::string_view> fields_;
};

// Reads a unit-variant enumeration written as "Name" or {"Name": null}; returns the
// index of the name in `names`. Errors: "unknown variant `X`, expected one of `A`, `B`".
JResult<size_t> read_unit_variant(const Value& value, const std::vector<std::string_view>& names);

// Whether the bytes are valid UTF-8 (what a JSON string may hold).
bool is_valid_utf8(std::string_view bytes);

// Appends `text` as a JSON string (quotes, standard escapes, UTF-8 as is).
void append_quoted(std::string& out, std::string_view text);

// The same for text that must be valid UTF-8: when it is not, appends nothing and
// returns false.
[[nodiscard]] bool append_quoted_utf8(std::string& out, std::string_view text);

}  // namespace velmoria::json
