#include "rom_manager/zip_names.hpp"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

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

// UTF-8 text as a system of that code page stores it (ICU's converter names).
std::string encoded(const char* converter_name, const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 4 + 8, '\0');
    const int32_t n = ucnv_convert(converter_name, "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                   static_cast<int32_t>(utf8.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << converter_name << " " << utf8;
    out.resize(static_cast<size_t>(std::max(n, 0)));
    return out;
}

// One-game archives as Windows Explorer writes them: one name, in the OEM code page of the
// writer's locale, without the UTF-8 flag. Each name must come back as it was written.
TEST(ZipNameCharset, OneNameArchivesOfEachCodePage) {
    struct Case {
        const char* converter;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"ibm-437", {"Pok\xc3\xa9mon Rot 2.gb", "Caf\xc3\xa9 M\xc3\xbcller 3.nes", "Stra\xc3\x9f" "e 1990.gb",
                     "\xc3\x9c" "ber Mario 64.nes"}},
        {"ibm-850", {"S\xc3\xa3o Paulo 2.gb", "A\xc3\xa7\xc3\xa3o 3.nes", "\xc3\x98resund 1.gb", "L\xc3\xb5una 5.gb"}},
        {"ibm-866", {"\xd0\xa2\xd0\xb5\xd1\x82\xd1\x80\xd0\xb8\xd1\x81.gb",                        // Тетрис
                     "\xd0\xa2\xd0\xb0\xd0\xbd\xd0\xba\xd0\xb8 1990.nes",                         // Танки
                     "\xd0\x9c\xd0\xb0\xd1\x80\xd0\xb8\xd0\xbe 3.nes",                            // Марио
                     "\xd0\x97\xd0\xbc\xd0\xb5\xd0\xb9\xd0\xba\xd0\xb0 64.gb"}},                  // Змейка
        {"KOI8-R", {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80.gb",  // Привет мир
                    "\xd0\xa2\xd0\xb5\xd1\x82\xd1\x80\xd0\xb8\xd1\x81 2.gb",
                    "\xd0\xa2\xd0\xb0\xd0\xbd\xd0\xba\xd0\xb8 1990.nes",
                    "\xd0\x97\xd0\xbc\xd0\xb5\xd0\xb9\xd0\xba\xd0\xb0 64.gb"}},
        {"windows-31j", {"\xe8\xa1\xa8\xe7\xa4\xba\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.gb",    // 表示テスト
                         "\xe3\x83\x89\xe3\x83\xa9\xe3\x82\xb4\xe3\x83\xb3 2.nes",              // ドラゴン
                         "\xe3\x83\x86\xe3\x83\x88\xe3\x83\xaa\xe3\x82\xb9 3.gb",               // テトリス
                         "\xe3\x82\xbc\xe3\x83\xab\xe3\x83\x80\xe3\x81\xae\xe4\xbc\x9d\xe8\xaa\xac 1.nes"}},  // ゼルダの伝説
    };
    for (const Case& c : cases) {
        for (const std::string& name : c.names) {
            SCOPED_TRACE(std::string(c.converter) + " " + name);
            const std::string raw = encoded(c.converter, name);
            const std::vector<std::string> names{raw};
            const ZipEntryName decoded = decode_zip_entry_name(raw, detect_zip_name_charset(names));
            EXPECT_EQ(decoded.path, name);
            EXPECT_FALSE(decoded.directory);
        }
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
