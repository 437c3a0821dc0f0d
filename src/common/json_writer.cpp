#include "common/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/strict_json.hpp"

namespace velmoria::json {

namespace {

// Written by hand rather than by nlohmann's dump(2): that gives the same layout and
// escapes, but prints floats by Grisu2, which now and then picks a longer form, or the
// other of two shortest ones, than the files have always had. nlohmann still replaces
// invalid UTF-8.
class Writer {
public:
    Writer(std::string& out, Layout layout) : out_(out), indented_(layout == Layout::Indented) {}

    void value(const Document& v, size_t depth) {
        using Type = Document::value_t;
        switch (v.type()) {
            case Type::object:
                container('{', '}', v.get_ref<const Document::object_t&>(), depth, [&](const auto& member) {
                    string(member.first);
                    out_ += indented_ ? ": " : ":";
                    value(member.second, depth + 1);
                });
                return;
            case Type::array:
                container('[', ']', v.get_ref<const Document::array_t&>(), depth,
                          [&](const Document& element) { value(element, depth + 1); });
                return;
            case Type::string: string(v.get_ref<const std::string&>()); return;
            case Type::number_float: number(v.get<float>()); return;
            case Type::number_integer: out_ += std::to_string(v.get<int64_t>()); return;
            case Type::number_unsigned: out_ += std::to_string(v.get<uint64_t>()); return;
            case Type::boolean: out_ += v.get<bool>() ? "true" : "false"; return;
            default: out_ += "null"; return;  // null; binary and discarded values are never built
        }
    }

private:
    // An object's members or an array's elements, one a line when indented.
    template <typename Items, typename Each>
    void container(char open, char close, const Items& items, size_t depth, Each each) {
        out_.push_back(open);
        if (items.empty()) {
            out_.push_back(close);
            return;
        }
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_.push_back(',');
            first = false;
            line(depth + 1);
            each(item);
        }
        line(depth);
        out_.push_back(close);
    }

    void line(size_t depth) {
        if (!indented_) return;
        out_.push_back('\n');
        out_.append(depth * 2, ' ');
    }

    void string(const std::string& s) {
        if (is_valid_utf8(s)) append_quoted(out_, s);
        else out_ += Document(s).dump(-1, ' ', false, Document::error_handler_t::replace);
    }

    // The shortest fixed form that reads back as the same float, with a decimal point.
    void number(float f) {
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

    std::string& out_;
    bool indented_;
};

}  // namespace

std::string write_text(const Document& doc, Layout layout) {
    std::string out;
    Writer(out, layout).value(doc, 0);
    return out;
}

}  // namespace velmoria::json
