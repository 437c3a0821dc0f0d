/*
 * Code is built in two stages: the appending calls store bytes and note where each reference
 * stands, and bytes() patches a copy once the labels are known. A branch may therefore name a
 * label that is defined later.
 */
#include "support/rom_assembler.hpp"

#include <stdexcept>

namespace velmoria::test_support {

RomCode& RomCode::op(std::initializer_list<int> bytes) {
    for (int b : bytes) bytes_.push_back(static_cast<char>(b & 0xFF));
    return *this;
}

RomCode& RomCode::label(const std::string& name) {
    if (!labels_.emplace(name, here()).second) throw std::logic_error("label defined twice: " + name);
    return *this;
}

RomCode& RomCode::rel(const std::string& name) {
    // The index is noted before the placeholder is appended, so it points at the operand itself,
    // and here() counts that operand for labels that follow.
    fixups_.push_back({bytes_.size(), name, true});
    bytes_.push_back('\0');
    return *this;
}

RomCode& RomCode::abs16(const std::string& name) {
    fixups_.push_back({bytes_.size(), name, false});
    bytes_.append(2, '\0');
    return *this;
}

uint32_t RomCode::address(const std::string& name) const {
    const auto it = labels_.find(name);
    if (it == labels_.end()) throw std::logic_error("unknown label: " + name);
    return it->second;
}

std::string RomCode::bytes() const {
    std::string out = bytes_;
    for (const auto& f : fixups_) {
        const uint32_t target = address(f.name);
        if (f.relative) {
            // With origin 0x8000, a reference at index 1 to a label at 0x8000 gives 0x8000 -
            // 0x8002 = -2, stored as 0xFE.
            const long offset = static_cast<long>(target) - static_cast<long>(origin_ + f.at + 1);
            if (offset < -128 || offset > 127) throw std::logic_error("branch out of reach: " + f.name);
            out[f.at] = static_cast<char>(offset & 0xFF);
        } else {
            out[f.at] = static_cast<char>(target & 0xFF);
            out[f.at + 1] = static_cast<char>((target >> 8) & 0xFF);
        }
    }
    return out;
}

}  // namespace velmoria::test_support
