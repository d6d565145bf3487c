/*
 * Tests the RyzenAdj installer and tuning helpers in cputune without real binaries or downloads.
 * makeZip builds archives in memory, which the zip reader tests open directly and the installer
 * tests first write under a per-test folder with spit. installFromZips then has to pick entries by
 * base name, check them against fixtureDigests and place them in an engine folder, which the tests
 * read back with names and slurp. The remaining tests compare exact texts: the JSON install
 * answer, the preset arguments and the advice after a failed run.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "cputune/cputune.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// ---- a zip writer for fixtures -------------------------------------------------------------------

struct ZipFile {
    // Goes into the archive unchanged, so a test can give it folders, backslashes, ".." or a
    // trailing slash.
    std::string name;
    std::string content;
    // False stores the bytes as they are, so a test can find and change one content byte at a
    // known offset.
    bool deflate = true;
};

// Writes the low 16 bits, least significant byte first, as zip headers need; higher bits are
// dropped.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04, the "PK" mark of a local
// header.
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Compresses in a single call. The result has no zlib header or trailer, because a zip entry keeps
// its checksum and sizes in its own headers.
std::string rawDeflate(const std::string& in) {
    z_stream zs{};
    // The negative window size is what selects the bare deflate stream; a positive one would add
    // the zlib wrapper.
    deflateInit2(&zs, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest possible output, so the one Z_FINISH call below can finish
    // without a loop.
    std::string out(deflateBound(&zs, in.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Drops the unused tail of the buffer. Otherwise the padding would be counted in the
    // compressed size that makeZip records.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// sizeLie replaces the recorded uncompressed size of every entry when set.
std::string makeZip(const std::vector<ZipFile>& files, std::optional<std::uint32_t> sizeLie = std::nullopt) {
    // Headers with data and the central directory grow side by side, since each directory record
    // needs the offset of its entry and the directory must follow all the data.
    std::string body, central;
    for (const auto& f : files) {
        std::string data = f.deflate ? rawDeflate(f.content) : f.content;
        // Taken over the uncompressed content, as the format requires, and left true even when
        // sizeLie is set.
        auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.content.data()),
                                                    static_cast<uInt>(f.content.size())));
        std::uint32_t size = sizeLie.value_or(static_cast<std::uint32_t>(f.content.size()));
        // Must be read before the header is appended: it is where this entry's local header
        // starts.
        auto offset = static_cast<std::uint32_t>(body.size());
        unsigned method = f.deflate ? 8 : 0;
        // The local header has 30 fixed bytes, then the name, then the data. Tests that damage an
        // entry count on this and address its data as 30 + name length.
        put32(body, 0x04034b50);
        put16(body, 20), put16(body, 0), put16(body, method), put16(body, 0), put16(body, 0);
        put32(body, crc), put32(body, static_cast<std::uint32_t>(data.size())), put32(body, size);
        put16(body, static_cast<unsigned>(f.name.size())), put16(body, 0);
        body += f.name + data;
        // The directory record repeats the checksum, sizes and method of the local header and ends
        // its fixed part with the offset back to it.
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0), put16(central, method);
        put16(central, 0), put16(central, 0);
        put32(central, crc), put32(central, static_cast<std::uint32_t>(data.size())), put32(central, size);
        put16(central, static_cast<unsigned>(f.name.size())), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
        central += f.name;
    }
    std::string out = body + central;
    // The end record closes the archive with the entry count, given twice, and the size and offset
    // of the directory. That offset equals body.size() because nothing precedes the body.
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<unsigned>(files.size())), put16(out, static_cast<unsigned>(files.size()));
    put32(out, static_cast<std::uint32_t>(central.size())), put32(out, static_cast<std::uint32_t>(body.size()));
    put16(out, 0);
    return out;
}

// Computed at run time, so changing a fixture text needs no matching edit to a digest.
std::string digestOf(const std::string& bytes) { return cputune::hexText(*platform::sha256(bytes)); }

// Binary mode keeps every byte as stored. A missing file reads as an empty string, so comparing
// with non-empty content also proves that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders first, since an ofstream does not. The temporary stream closes at the
// end of its statement, so the file is complete when the next call reads it.
void spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Gives each test its own folder. The process id and the test name in the path keep tests that run
// in parallel processes apart.
struct TempDir : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tx-cputune-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reaches TearDown, and a later process may get the same id,
        // so leftovers are removed first.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Lists one level, folders included. Directory order is unspecified, hence the sort; it
    // compares bytes, so "WinRing0x64.dll" comes before "libryzenadj.dll".
    std::vector<std::string> names(const fs::path& d) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// The four texts differ, so a digest that is right for one file is wrong for the others.
const std::string kExe = "MZ fake ryzenadj", kLib = "MZ fake lib", kDll = "MZ fake winring dll", kSys = "fake driver";

// Keys are lower case while archives spell names like WinRing0x64.sys, so lookups must fold case.
// ryzenadj.exe has two accepted digests, which lets a test replace one valid version with another.
cputune::DigestTable fixtureDigests() {
    return {{"ryzenadj.exe", {digestOf(kExe), digestOf("MZ newer ryzenadj")}},
            {"libryzenadj.dll", {digestOf(kLib)}},
            {"winring0x64.dll", {core::toUpper(digestOf(kDll))}},  // table case does not matter
            {"winring0x64.sys", {digestOf(kSys)}}};
}

}  // namespace

// ---- zip reader --------------------------------------------------------------------------------

TEST(ZipReader, ReadsStoredAndDeflatedEntriesAtAnyDepth) {
    // A long run of one character shrinks to a tiny stream, so the reader has to produce far more
    // bytes than it takes in.
    std::string big(200000, 'x');
    std::string bytes = makeZip({{"top.txt", "stored", false},
                                 {"RyzenAdj-v0.17.0/win64/ryzenadj.exe", big, true},
                                 {"empty/", "", false}});
    std::string err;
    auto zip = cputune::openZip(bytes, err);
    ASSERT_TRUE(zip) << err;
    ASSERT_EQ(zip->Entries.size(), 3u);
    EXPECT_EQ(zip->Entries[1].Name, "RyzenAdj-v0.17.0/win64/ryzenadj.exe");
    // "?" marks a failed read. Without it, a failure on the empty folder entry below would look
    // the same as its correct empty content.
    EXPECT_EQ(cputune::readZipEntry(*zip, zip->Entries[0], err).value_or("?"), "stored");
    EXPECT_EQ(cputune::readZipEntry(*zip, zip->Entries[1], err).value_or("?"), big);
    EXPECT_EQ(cputune::readZipEntry(*zip, zip->Entries[2], err).value_or("?"), "");
    EXPECT_EQ(cputune::baseName(zip->Entries[1].Name), "ryzenadj.exe");
    // Backslashes separate folders too, whatever the platform running the test.
    EXPECT_EQ(cputune::baseName("..\\..\\WinRing0x64.sys"), "WinRing0x64.sys");
    // A name ending in a slash has an empty base name, so a folder entry can never match an engine
    // file.
    EXPECT_EQ(cputune::baseName("dir/"), "");
}

TEST(ZipReader, RefusesBrokenArchivesAndEntriesWithoutCrashing) {
    std::string good = makeZip({{"a/ryzenadj.exe", std::string(5000, 'q') + "tail", true}});
    std::string err;
    // Not a zip, empty, and every truncation of a real one: either the directory or the entry fails.
    for (std::string bytes : {std::string(), std::string("PK\x05\x06", 4), std::string(100, 'z')}) {
        // The four-byte case is an end-record signature without the record, so finding the mark
        // alone must not be enough.
        EXPECT_FALSE(cputune::openZip(bytes, err)) << bytes.size();
    }
    // Tries lengths 1, 8, 15 and so on, all shorter than the archive, so the cuts fall in the
    // data, the directory and the end record.
    for (std::size_t cut = 1; cut < good.size(); cut += 7) {
        std::string truncated = good.substr(0, cut);
        auto zip = cputune::openZip(truncated, err);
        // A refusal to open, or an archive without entries, also passes; what must not happen is a
        // successful read.
        if (zip && !zip->Entries.empty()) EXPECT_FALSE(cputune::readZipEntry(*zip, zip->Entries[0], err));
    }
    // Damaged compressed data behind an intact directory.
    auto zip = cputune::openZip(good, err);
    ASSERT_TRUE(zip);
    // The name "a/ryzenadj.exe" has 14 characters, so this flips bits in the seventh byte of the
    // compressed data. It happens after openZip, when the entry list has already been built.
    zip->Bytes[30 + 14 + 6] ^= 0x55;
    EXPECT_FALSE(cputune::readZipEntry(*zip, zip->Entries[0], err));
    EXPECT_NE(err.find("a/ryzenadj.exe"), std::string::npos) << err;
    // A stored entry whose bytes changed fails its checksum.
    auto stored = cputune::openZip(makeZip({{"x.sys", "driver bytes", false}}), err);
    ASSERT_TRUE(stored);
    // "x.sys" has 5 characters, so this is the first content byte, "d" turned into "D". The length
    // stays right and there is nothing to inflate, so only the checksum can show the change.
    stored->Bytes[30 + 5] = 'D';
    EXPECT_FALSE(cputune::readZipEntry(*stored, stored->Entries[0], err));
    EXPECT_NE(err.find("checksum"), std::string::npos) << err;
}

TEST(ZipReader, StopsInflatingAtTheCapWhateverTheHeaderSays) {
    // 8 MiB of zeros against a 1 MiB cap, from an archive that is itself small.
    std::string zeros(8u << 20, '\0');
    std::string err;
    // Without a lie the header admits 8388608 bytes. With 100 it claims to be well under the cap,
    // so checking the header alone would let the entry through; the output must be counted while
    // inflating.
    for (auto lie : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{100}}) {
        auto zip = cputune::openZip(makeZip({{"ryzenadj.exe", zeros, true}}, lie), err);
        ASSERT_TRUE(zip);
        EXPECT_FALSE(cputune::readZipEntry(*zip, zip->Entries[0], err, 1u << 20));
        EXPECT_NE(err.find("limit"), std::string::npos) << err;
    }
}

// ---- digests -----------------------------------------------------------------------------------

TEST_F(TempDir, SumFileIsTheLowerHexSha256OfTheContents) {
    spit(dir / "abc", "abc");
    EXPECT_EQ(cputune::sumFile((dir / "abc").string()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be read gives an empty digest, and digestAccepted refuses an empty digest
    // below, so the two together never accept a missing file.
    EXPECT_EQ(cputune::sumFile((dir / "none").string()), "");
    auto table = fixtureDigests();
    // The table holds this digest in upper case, and the next line passes an upper-case digest
    // against a plain one, so case is ignored on both sides.
    EXPECT_TRUE(cputune::digestAccepted(table, "winring0x64.dll", digestOf(kDll)));
    EXPECT_TRUE(cputune::digestAccepted(table, "ryzenadj.exe", core::toUpper(digestOf("MZ newer ryzenadj"))));
    // This digest is in the table, but under another name: a match counts only for the file it
    // belongs to.
    EXPECT_FALSE(cputune::digestAccepted(table, "ryzenadj.exe", digestOf(kLib)));
    EXPECT_FALSE(cputune::digestAccepted(table, "ryzenadj.exe", ""));
    EXPECT_FALSE(cputune::digestAccepted({}, "ryzenadj.exe", digestOf(kExe)));
    // The shipped table names the four files of the official release.
    for (const auto& name : cputune::engineFiles) EXPECT_EQ(cputune::expectedDigests.count(name), 1u) << name;
}

// ---- installing from zips ------------------------------------------------------------------------

TEST_F(TempDir, InstallsFromQualifyingZipsByBaseName) {
    fs::path engine = dir / "engine", downloads = dir / "user" / "Downloads", desktop = dir / "user" / "Desktop";
    fs::create_directories(engine);
    // The upper-case extension and mixed-case name must still qualify. The README inside is
    // neither placed nor reported as an error.
    spit(downloads / "RyzenAdj-win64.ZIP",
         makeZip({{"RyzenAdj-v0.17.0/win64/ryzenadj.exe", kExe},
                  {"RyzenAdj-v0.17.0/win64/libryzenadj.dll", kLib, false},
                  {"RyzenAdj-v0.17.0/win64/WinRing0x64.dll", kDll},
                  {"RyzenAdj-v0.17.0/README.md", "readme"}}));
    // Neither of these qualifies: a name without "ryzenadj", and a folder.
    spit(downloads / "ryzen-adj.zip", makeZip({{"WinRing0x64.sys", kSys}}));
    // The name qualifies, but it is a directory, so the search has to check the file type as well.
    fs::create_directories(downloads / "ryzenadj.zip");
    spit(desktop / "not-a-zip-ryzenadj.zip", "plain text");  // unreadable: skipped without an error
    // The last folder does not exist, which must count as nothing found and leave Err empty.
    auto r = cputune::installFromZips(engine.string(),
                                      {downloads.string(), desktop.string(), (dir / "user").string(),
                                       (dir / "nowhere").string()},
                                      fixtureDigests());
    // Placed comes back sorted by bytes, not in archive order, where ryzenadj.exe is first.
    EXPECT_EQ(r.Placed, (std::vector<std::string>{"WinRing0x64.dll", "libryzenadj.dll", "ryzenadj.exe"}));
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(names(engine), (std::vector<std::string>{"WinRing0x64.dll", "libryzenadj.dll", "ryzenadj.exe"}));
    EXPECT_EQ(slurp(engine / "ryzenadj.exe"), kExe);
    // The driver exists only in the zip that does not qualify, so its absence proves that this zip
    // was never used.
    EXPECT_EQ(cputune::missingIn(engine.string()), std::vector<std::string>{"WinRing0x64.sys"});
}

// ryzenadj.exe is in both Downloads zips but is listed once and keeps the content from b, the
// later one. The upper-case spellings count as names of their own, so Placed has four items. The
// content check needs a file system that tells case apart, where RYZENADJ.EXE does not replace
// ryzenadj.exe.
TEST_F(TempDir, LaterZipsWinAndEachNameIsPlacedOnce) {
    fs::path engine = dir / "engine", downloads = dir / "Downloads", profile = dir;
    fs::create_directories(engine);
    spit(downloads / "a-ryzenadj.zip", makeZip({{"ryzenadj.exe", kExe}, {"WinRing0x64.sys", kSys}}));
    spit(downloads / "b-ryzenadj.zip", makeZip({{"x/ryzenadj.exe", "MZ newer ryzenadj"}}));
    spit(profile / "ryzenadj-upper.zip", makeZip({{"RYZENADJ.EXE", kExe}, {"WINRING0X64.SYS", kSys}}));
    auto r = cputune::installFromZips(engine.string(), {downloads.string(), profile.string()}, fixtureDigests());
    EXPECT_EQ(r.Placed, (std::vector<std::string>{"RYZENADJ.EXE", "WINRING0X64.SYS", "WinRing0x64.sys", "ryzenadj.exe"}));
    EXPECT_EQ(slurp(engine / "ryzenadj.exe"), "MZ newer ryzenadj");
}

TEST_F(TempDir, RefusedFilesLeaveTheInstalledOnesUntouched) {
    fs::path engine = dir / "engine", downloads = dir / "Downloads";
    spit(engine / "ryzenadj.exe", kExe);
    spit(engine / "libryzenadj.dll", kLib);
    // 1 MiB over the 64 MiB limit that the installer puts on one entry.
    std::string zeros(65u << 20, '\0');
    spit(downloads / "ryzenadj-bad.zip",
         makeZip({{"libryzenadj.dll", zeros},        // past the size cap
                  {"ryzenadj.exe", "MZ tampered"}}));  // digest not in the table
    // Both entries fail, each for its own reason, and valid copies are already installed. New
    // bytes must pass every check before they may replace an old file.
    auto r = cputune::installFromZips(engine.string(), {downloads.string()}, fixtureDigests());
    EXPECT_TRUE(r.Placed.empty());
    EXPECT_EQ(r.Err, "ryzenadj.exe failed hash check");  // the last error: the entries run in order
    EXPECT_EQ(slurp(engine / "ryzenadj.exe"), kExe);
    EXPECT_EQ(slurp(engine / "libryzenadj.dll"), kLib);
    EXPECT_EQ(names(engine), (std::vector<std::string>{"libryzenadj.dll", "ryzenadj.exe"}));  // no leftovers

    // With nothing installed the refused file is simply absent.
    fs::remove(engine / "ryzenadj.exe");
    fs::remove(engine / "libryzenadj.dll");
    // The same two entries in reverse order, so the size error is now the last one and is the one
    // reported.
    spit(downloads / "ryzenadj-bad.zip", makeZip({{"ryzenadj.exe", "MZ tampered"}, {"libryzenadj.dll", zeros}}));
    r = cputune::installFromZips(engine.string(), {downloads.string()}, fixtureDigests());
    EXPECT_EQ(r.Err, "zip: libryzenadj.dll: entry larger than the 64 MiB limit");
    EXPECT_TRUE(names(engine).empty());
}

// The engine sits two levels below dir, so a path that climbs with "../.." would still land where
// the test can list it. Four of the five entries have an engine base name; "x" does not and is
// dropped.
TEST_F(TempDir, EntriesNamingOtherFoldersLandInTheEngineFolderOnly) {
    fs::path engine = dir / "a" / "engine", downloads = dir / "a" / "Downloads";
    fs::create_directories(engine);
    spit(downloads / "ryzenadj.zip", makeZip({{"../x", "escape"},
                                              {"../../ryzenadj.exe", kExe},
                                              {"/tmp/WinRing0x64.sys", kSys},
                                              {"C:\\Windows\\libryzenadj.dll", kLib},
                                              {"..\\WinRing0x64.dll", kDll}}));
    auto r = cputune::installFromZips(engine.string(), {downloads.string()}, fixtureDigests());
    EXPECT_EQ(r.Placed.size(), 4u);
    EXPECT_EQ(names(engine),
              (std::vector<std::string>{"WinRing0x64.dll", "WinRing0x64.sys", "libryzenadj.dll", "ryzenadj.exe"}));
    EXPECT_EQ(names(dir), std::vector<std::string>{"a"});
    EXPECT_EQ(names(dir / "a"), (std::vector<std::string>{"Downloads", "engine"}));
    // Compares the content as well, so an unrelated file of that name already in /tmp does not
    // fail the test.
    EXPECT_FALSE(fs::exists("/tmp/WinRing0x64.sys") && slurp("/tmp/WinRing0x64.sys") == kSys);
}

// The target folder does not exist yet, so deployFiles has to create it. The text file is outside
// the engine set, and the empty driver is skipped because a zero-length file would look installed.
// Here the result keeps the input order.
TEST_F(TempDir, EmbeddedFilesDeployOnlyTheEngineSetAndNeverOverwrite) {
    fs::path engine = dir / "deep" / "engine";
    auto deployed = cputune::deployFiles(engine.string(), {{"PUT-RYZENADJ-FILES-HERE.txt", "read me"},
                                                           {"ryzenadj.exe", kExe},
                                                           {"WinRing0x64.sys", ""},
                                                           {"WinRing0x64.dll", kDll}});
    EXPECT_EQ(deployed, (std::vector<std::string>{"ryzenadj.exe", "WinRing0x64.dll"}));
    EXPECT_EQ(names(engine), (std::vector<std::string>{"WinRing0x64.dll", "ryzenadj.exe"}));
    // The file is already there, so the different bytes are ignored and nothing is reported as
    // deployed.
    EXPECT_TRUE(cputune::deployFiles(engine.string(), {{"ryzenadj.exe", "other"}}).empty());
    EXPECT_EQ(slurp(engine / "ryzenadj.exe"), kExe);
}

// ---- verdicts ----------------------------------------------------------------------------------

TEST(InstallVerdict, ThreeVerdictsWithTheResultKeysInOrder) {
    // The expected JSON uses two short marks to stay readable: "D" for the result's own folder and
    // NOW for the folder passed to installAnswer, which is the one the messages mention.
    struct Case {
        cputune::InstallResult r;
        std::string want;
    };
    const std::string dir = "C:\\Users\\me\\AppData\\Local\\TRAXELON\\ryzenadj";
    // ok needs both an empty missing list and a found executable: the first case has both, the
    // last has no executable and fails. The err key appears only when an error is set.
    std::vector<Case> cases = {
        {{{}, {}, true, dir, std::nullopt},
         R"({"dir":"D","exe":true,"message":"Installed RyzenAdj (0 files) into NOW. Presets are live - run TRAXELON as admin to apply.","missing":[],"ok":true,"placed":[]})"},
        {{{"WinRing0x64.dll", "ryzenadj.exe"}, {"libryzenadj.dll", "WinRing0x64.sys"}, true, dir, "WinRing0x64.sys failed hash check"},
         R"({"dir":"D","err":"WinRing0x64.sys failed hash check","exe":true,"message":"Placed WinRing0x64.dll, ryzenadj.exe but still missing libryzenadj.dll, WinRing0x64.sys. If your antivirus is eating WinRing0x64.sys, exclude NOW and retry.","missing":["libryzenadj.dll","WinRing0x64.sys"],"ok":false,"placed":["WinRing0x64.dll","ryzenadj.exe"]})"},
        {{{}, {"libryzenadj.dll"}, false, dir, std::nullopt},
         R"({"dir":"D","exe":false,"message":"No RyzenAdj zip found in Downloads/Desktop. Click 'Get RyzenAdj', download ryzenadj-winXX.zip, then retry.","missing":["libryzenadj.dll"],"ok":false,"placed":[]})"},
        // Every file present but no executable found: not installed.
        {{{"libryzenadj.dll"}, {}, false, dir, std::nullopt},
         R"({"dir":"D","exe":false,"message":"Placed libryzenadj.dll but still missing . If your antivirus is eating WinRing0x64.sys, exclude NOW and retry.","missing":[],"ok":false,"placed":["libryzenadj.dll"]})"},
    };
    for (const auto& c : cases) {
        std::string want = c.want;
        // Replaces every occurrence and continues after the inserted text, so a replacement that
        // contained its own mark could not loop forever.
        auto put = [&](const std::string& from, const std::string& to) {
            for (auto at = want.find(from); at != std::string::npos; at = want.find(from, at + to.size()))
                want.replace(at, from.size(), to);
        };
        // The quotes are part of the pattern, so the D in words like "Downloads" is left alone.
        // Backslashes are doubled once for C++ and once for JSON.
        put("\"D\"", "\"C:\\\\Users\\\\me\\\\AppData\\\\Local\\\\TRAXELON\\\\ryzenadj\"");
        put("NOW", "C:\\\\now");
        EXPECT_EQ(json::encode(cputune::installAnswer(c.r, "C:\\now")).value_or(""), want);
    }
}

// ---- presets -----------------------------------------------------------------------------------

TEST(CpuPresets, SummariesArgumentsAndExactNames) {
    struct Case {
        const char* name;
        const char* summary;
        std::vector<std::string> args;
    };
    // Arguments are in milliwatts, so 12W becomes 12000. The perf row shows which limit the
    // summary calls sustained: it says 38W, the slow limit, while the stapm limit is 35000.
    std::vector<Case> cases = {
        {"eco", "Eco — 12W sustained / 15W boost, 85°C cap",
         {"--stapm-limit=12000", "--fast-limit=15000", "--slow-limit=12000", "--tctl-temp=85"}},
        {"balanced", "Balanced — 25W sustained / 30W boost, 90°C cap",
         {"--stapm-limit=25000", "--fast-limit=30000", "--slow-limit=25000", "--tctl-temp=90"}},
        {"perf", "Perf — 38W sustained / 45W boost, 95°C cap",
         {"--stapm-limit=35000", "--fast-limit=45000", "--slow-limit=38000", "--tctl-temp=95"}},
        {"max", "Max — 45W sustained / 54W boost, 95°C cap",
         {"--stapm-limit=45000", "--fast-limit=54000", "--slow-limit=45000", "--tctl-temp=95"}},
    };
    for (const auto& c : cases) {
        const auto* p = cputune::findPreset(c.name);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(cputune::presetSummary(*p), c.summary);
        EXPECT_EQ(cputune::presetArgs(*p), c.args);
    }
    // Names must match exactly, with no trimming or case folding.
    for (const char* bad : {"", "Balanced", "ECO", "status", " eco"}) EXPECT_FALSE(cputune::findPreset(bad)) << bad;
}

TEST(CpuPresets, FailureDetailAndAdvice) {
    // Runs of spaces, tabs and line breaks shrink to one space and the ends are trimmed. Output
    // that is blank after this gives way to the exit status.
    EXPECT_EQ(cputune::failureDetail({"  Unable to init\r\n\tryzenadj   0xC0000005 \n", "exit status 1"}),
              "Unable to init ryzenadj 0xC0000005");
    EXPECT_EQ(cputune::failureDetail({" \r\n ", "exit status 3"}), "exit status 3");
    std::string longOut(300, 'a');
    EXPECT_EQ(cputune::failureDetail({longOut, "exit status 1"}), std::string(240, 'a'));
    // A cut may split a multi-byte character; the answer writer keeps the JSON valid.
    std::string accents;
    // Each character is two bytes in UTF-8, so this is 300 bytes, and the size of 240 shows that
    // the limit counts bytes: 120 characters remain.
    for (int i = 0; i < 150; ++i) accents += "é";
    EXPECT_EQ(cputune::failureDetail({accents, ""}).size(), 240u);

    for (const char* crash : {"Exception 0xC0000005", "c0000005", "ACCESS VIOLATION at 0x0", "Access Violation"})
        EXPECT_TRUE(cputune::isCrash(crash)) << crash;
    // "c000005" is one zero short of the real code, and "access denied" shares only its first word
    // with the crash text.
    for (const char* other : {"exit status 1", "access denied", "c000005"}) EXPECT_FALSE(cputune::isCrash(other));

    // Both answers open with this text; only the cause and the remedy after it depend on the
    // Memory Integrity flag.
    const std::string head =
        "RyzenAdj crashed (0xC0000005 = access violation). That's not a tuning issue — its WinRing0 kernel driver couldn't load.";
    EXPECT_EQ(cputune::crashAdvice(true, "D"),
              head + " FOUND IT: Windows Memory Integrity (Core Isolation) is ON and blocks WinRing0. Fix: Windows "
                     "Security > Device security > Core isolation > Memory integrity > OFF, then reboot and retry.");
    EXPECT_EQ(cputune::crashAdvice(false, "D"),
              head + " Memory Integrity is off, so likely: (1) your antivirus is blocking the driver from loading — "
                     "exclude D; or (2) this CPU isn't supported by RyzenAdj (it targets AMD APUs / mobile Ryzen).");
    // Missing rights come first: the missing file is left out of the hint until the program runs
    // as admin.
    EXPECT_EQ(cputune::failureHint(false, {"libryzenadj.dll"}),
              " — and TRAXELON isn't running as admin; the driver needs it (use Restart as admin).");
    EXPECT_EQ(cputune::failureHint(true, {"libryzenadj.dll", "WinRing0x64.sys"}),
              " — missing files: libryzenadj.dll, WinRing0x64.sys (extract the whole RyzenAdj zip, and check your "
              "antivirus didn't quarantine WinRing0x64.sys).");
    // With rights and files in order there is nothing to add, and the empty text can be appended
    // to any message.
    EXPECT_EQ(cputune::failureHint(true, {}), "");
}
