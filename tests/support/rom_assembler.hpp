#pragma once
// Just enough of an assembler for the test cartridges: bytes written in order from an
// origin, labels, and 8-bit relative or 16-bit little-endian references to them.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace velmoria::test_support {

class RomCode {
public:
    explicit RomCode(uint32_t origin) : origin_(origin) {}
    RomCode& op(std::initializer_list<int> bytes);
    RomCode& label(const std::string& name);
    // One byte: target - (address of the byte + 1), as 6502, Z80 and 65816 branches take it.
    RomCode& rel(const std::string& name);
    // Two bytes, low first: the label's address.
    RomCode& abs16(const std::string& name);
    uint32_t here() const { return origin_ + static_cast<uint32_t>(bytes_.size()); }
    uint32_t address(const std::string& name) const;
    // The bytes with every reference filled in; a branch out of reach or an unknown
    // label throws.
    std::string bytes() const;

private:
    struct Fixup {
        size_t at;
        std::string name;
        bool relative;
    };
    uint32_t origin_;
    std::string bytes_;
    std::map<std::string, uint32_t> labels_;
    std::vector<Fixup> fixups_;
};

}  // namespace velmoria::test_support
