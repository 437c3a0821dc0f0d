#include "common/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/strict_json.hpp"

namespace velmoria::json {

// Written by hand rather than by nlohmann's dump(2): that gives the same layout and
// escapes, but prints floats by Grisu2, which now and then picks a longer form, or the
// other of two shortest ones, than the files have always had. nlohmann still replaces
// invalid UTF-8.

void Writer::open(char c) {
    item();
    out_.push_back(c);
    has_items_.push_back(false);
}

void Writer::close(char c) {
    const bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items) line(has_items_.size());
    out_.push_back(c);
}

void Writer::item() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return;
    if (has_items_.back()) out_.push_back(',');
    else has_items_.back() = true;
    line(has_items_.size());
}

void Writer::line(size_t depth) {
    if (!indented_) return;
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

void Writer::key(std::string_view name) {
    item();
    string(name);
    out_ += indented_ ? ": " : ":";
    after_key_ = true;
}

void Writer::value(std::string_view s) {
    item();
    string(s);
}

// The shortest fixed form that reads back as the same float, with a decimal point.
void Writer::value(float f) {
    item();
    if (!std::isfinite(f)) {
        out_ += "null";
        return;
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    const std::string_view digits(buf, ec == std::errc() ? static_cast<size_t>(end - buf) : 0);
    out_ += digits;
    if (digits.find('.') == std::string_view::npos) out_ += ".0";
}

void Writer::value(bool b) {
    item();
    out_ += b ? "true" : "false";
}

void Writer::null() {
    item();
    out_ += "null";
}

void Writer::integer(int64_t n) {
    item();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void Writer::unsigned_integer(uint64_t n) {
    item();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

void Writer::string(std::string_view s) {
    if (!append_quoted_utf8(out_, s))
        out_ += Document(std::string(s)).dump(-1, ' ', false, Document::error_handler_t::replace);
}

void Writer::value(const Document& v) {
    using Type = Document::value_t;
    switch (v.type()) {
        case Type::object:
            begin_object();
            for (const auto& [name, member] : v.get_ref<const Document::object_t&>()) {
                key(name);
                value(member);
            }
            end_object();
            return;
        case Type::array:
            begin_array();
            for (const Document& element : v.get_ref<const Document::array_t&>()) value(element);
            end_array();
            return;
        case Type::string: value(v.get_ref<const std::string&>()); return;
        case Type::number_float: value(v.get<float>()); return;
        case Type::number_integer: integer(v.get<int64_t>()); return;
        case Type::number_unsigned: unsigned_integer(v.get<uint64_t>()); return;
        case Type::boolean: value(v.get<bool>()); return;
        default: null(); return;  // null; binary and discarded values are never built
    }
}

std::string write_text(const Document& doc, Layout layout) {
    Writer w(layout);
    w.value(doc);
    return std::move(w).text();
}

}  // namespace velmoria::json
