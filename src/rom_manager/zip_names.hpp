#pragma once
// Entry names of ZIP archives that carry no UTF-8 flag. Most such names written on Linux
// are UTF-8 all the same; the rest are in the code page of the system that wrote them,
// which the archive does not record, so it is guessed from all of its names together.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmoria::rom_manager {

enum class ZipNameCharset : uint8_t { Cp437, ShiftJis, Cp866, Koi8R, Cp850 };

// "CP437", "Shift-JIS", "CP866", "KOI8-R", "CP850"
std::string_view zip_name_charset_name(ZipNameCharset charset);

// The code page of the names that are not valid UTF-8: of CP437, CP850, CP866, KOI8-R and
// Shift-JIS (CP932 without its user-defined lead bytes), the one in which every such name
// reads and reads most like file names: letters of one script, no control, private-use or
// box-drawing character, few accents and symbols. CP437 (the format's own default) when
// none reads. UTF-8 names take no part.
ZipNameCharset detect_zip_name_charset(std::span<const std::string> raw_names);

struct ZipEntryName {
    std::string path;        // UTF-8, components joined by "/", without a trailing "/"
    bool directory = false;  // the stored name ended with a separator
};

// A valid UTF-8 name is UTF-8; any other is read in `charset`. "/" and "\" separate
// components only where a character starts: the second byte of a Shift-JIS character
// may be 0x5C and is part of that character.
ZipEntryName decode_zip_entry_name(std::string_view raw, ZipNameCharset charset);

}  // namespace velmoria::rom_manager
