#include "rom_manager/zip_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoria::rom_manager {
namespace {

// The names of one archive as old systems wrote them, byte for byte: "表だよ/一覧表.txt" in
// CP932 (0x95 0x5C is 表), "ПРИВЕТ.txt" and "привет.txt" in CP866 and in KOI8-R.
const std::string CP932_FOLDER = "\x95\x5c\x82\xbe\x82\xe6/";
const std::string CP932_FILE = "\x95\x5c\x82\xbe\x82\xe6/\x88\xea\x97\x97\x95\x5c.txt";
const std::string CP866_UPPER = "\x8f\x90\x88\x82\x85\x92.txt";
const std::string CP866_LOWER = "\xaf\xe0\xa8\xa2\xa5\xe2.txt";
const std::string KOI8R_UPPER = "\xf0\xf2\xe9\xf7\xe5\xf4.txt";
const std::string KOI8R_LOWER = "\xd0\xd2\xc9\xd7\xc5\xd4.txt";

TEST(ZipNameCharset, ChosenOverAllTheNamesOfAnArchive) {
    struct Case {
        std::vector<std::string> names;
        ZipNameCharset expected;
    } cases[] = {
        {{CP932_FOLDER, CP932_FILE}, ZipNameCharset::ShiftJis},
        {{CP866_UPPER, CP866_LOWER}, ZipNameCharset::Cp866},
        {{KOI8R_UPPER, KOI8R_LOWER}, ZipNameCharset::Koi8R},
        // UTF-8 names, as Info-ZIP writes them on Linux without a flag, take no part.
        {{KOI8R_UPPER, KOI8R_LOWER, "Pok\xc3\xa9mon Blau.gb"}, ZipNameCharset::Koi8R},
        {{"Pok\xc3\xa9mon Blau.gb", "\xe8\xa1\xa8.txt"}, ZipNameCharset::Cp437},
        // Western names of the format's own code page ("Pokémon", "Café Müller", "Straße").
        {{"Pok\x82mon Blau.gb"}, ZipNameCharset::Cp437},
        {{"Caf\x82 M\x81ller.gb", "Stra\xe1" "e.gb"}, ZipNameCharset::Cp437},
        {{"plain.gb"}, ZipNameCharset::Cp437},
        {{}, ZipNameCharset::Cp437},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& n : c.names) shown += n + " ";
        EXPECT_EQ(zip_name_charset_name(detect_zip_name_charset(c.names)), zip_name_charset_name(c.expected)) << shown;
    }
}

TEST(ZipEntryNames, SeparatorsOnlyBetweenCharacters) {
    struct Case {
        std::string raw;
        ZipNameCharset charset;
        std::string path;
        bool directory;
    } cases[] = {
        {CP932_FILE, ZipNameCharset::ShiftJis, "\xe8\xa1\xa8\xe3\x81\xa0\xe3\x82\x88/\xe4\xb8\x80\xe8\xa6\xa7\xe8\xa1\xa8.txt", false},
        {CP932_FOLDER, ZipNameCharset::ShiftJis, "\xe8\xa1\xa8\xe3\x81\xa0\xe3\x82\x88", true},
        // A lone 0x5C between characters still separates.
        {"\x95\x5c\\a.txt", ZipNameCharset::ShiftJis, "\xe8\xa1\xa8/a.txt", false},
        {CP866_UPPER, ZipNameCharset::Cp866, "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2.txt", false},
        {KOI8R_LOWER, ZipNameCharset::Koi8R, "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt", false},
        {"Pok\x82mon Blau.gb", ZipNameCharset::Cp437, "Pok\xc3\xa9mon Blau.gb", false},
        {"dir\\sub\\x.gb", ZipNameCharset::Cp437, "dir/sub/x.gb", false},
        // Valid UTF-8 is UTF-8 whatever the archive's other names are.
        {"\xe8\xa1\xa8\xe3\x81\xa0\xe3\x82\x88/Pok\xc3\xa9mon.gb", ZipNameCharset::ShiftJis,
         "\xe8\xa1\xa8\xe3\x81\xa0\xe3\x82\x88/Pok\xc3\xa9mon.gb", false},
        {"saves/", ZipNameCharset::Cp437, "saves", true},
        {"../x", ZipNameCharset::Cp437, "../x", false},
        {"/abs", ZipNameCharset::Cp437, "/abs", false},
    };
    for (const Case& c : cases) {
        const ZipEntryName name = decode_zip_entry_name(c.raw, c.charset);
        EXPECT_EQ(name.path, c.path) << c.raw;
        EXPECT_EQ(name.directory, c.directory) << c.raw;
    }
}

}  // namespace
}  // namespace velmoria::rom_manager
