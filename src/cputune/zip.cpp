// A small zip reader: the central directory of an archive held in memory, and stored or deflated
// entries inflated by zlib. Only what release archives use is read: no ZIP64, no encryption, no
// multi-disk sets. Every offset and size from the archive is checked against its real length, and
// inflating stops at a fixed cap, so a truncated, lying or bomb-like archive only fails.
#include <zlib.h>

#include "cputune/cputune.h"

namespace cputune {

namespace {

// Reads an archive in two stages. openZip finds the end record by searching backwards, walks the
// central directory it points to and returns the entries together with the bytes they describe.
// readZipEntry then takes one of those entries, locates its data through the local header, unpacks
// it and accepts it only when size and CRC-32 agree with the directory. Both report failure as an
// empty optional plus a text in err. Numbers are little-endian and are read through u16at and
// u32at, whose callers must check the bounds first.
constexpr std::uint32_t kEndSig = 0x06054b50, kCentralSig = 0x02014b50, kLocalSig = 0x04034b50;
constexpr std::size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;

// Assembling single bytes works at odd offsets and on any host byte order. The casts to unsigned
// char stop a byte such as 0x80 from being sign-extended into the upper bits.
std::uint16_t u16at(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32at(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16at(b, at)) | static_cast<std::uint32_t>(u16at(b, at + 2)) << 16;
}

}  // namespace

std::optional<ZipArchive> openZip(std::string bytes, std::string& err) {
    std::string_view b = bytes;
    if (b.size() < kEndSize) {
        err = "zip: not a valid zip file";
        return std::nullopt;
    }
    // The end record sits in the last 22 bytes plus up to 65535 bytes of archive comment.
    std::size_t lowest = b.size() > kEndSize + 0xFFFF ? b.size() - kEndSize - 0xFFFF : 0;
    std::size_t end = std::string_view::npos;
    // The start is one too high because the condition compares and then decrements: for a 22-byte
    // archive at begins at 1 and the body sees 0. Written this way, the unsigned index can reach
    // lowest without wrapping below zero.
    for (std::size_t at = b.size() - kEndSize + 1; at-- > lowest;) {
        // The signature could also occur by chance in the comment, so a match counts only if its
        // own comment length still fits in the archive.
        if (u32at(b, at) == kEndSig && at + kEndSize + u16at(b, at + 20) <= b.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) {
        err = "zip: not a valid zip file";
        return std::nullopt;
    }
    std::uint16_t count = u16at(b, end + 10);
    std::uint32_t cdSize = u32at(b, end + 12), cdOffset = u32at(b, end + 16);
    // These all-ones values are the format's sign that the real numbers are in ZIP64 records.
    if (count == 0xFFFF || cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF) {
        err = "zip: ZIP64 archives are not supported";
        return std::nullopt;
    }
    if (u16at(b, end + 4) != 0 || u16at(b, end + 6) != 0) {
        err = "zip: multi-disk archives are not supported";
        return std::nullopt;
    }
    // Added in 64 bits so that two large 32-bit values cannot wrap. The directory has to finish
    // before the end record starts.
    if (static_cast<std::uint64_t>(cdOffset) + cdSize > end) {
        err = "zip: not a valid zip file";
        return std::nullopt;
    }
    ZipArchive zip;
    std::size_t at = cdOffset, cdEnd = static_cast<std::size_t>(cdOffset) + cdSize;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + kCentralSize > cdEnd || u32at(b, at) != kCentralSig) {
            err = "zip: not a valid zip file";
            return std::nullopt;
        }
        std::size_t nameLen = u16at(b, at + 28), extraLen = u16at(b, at + 30), commentLen = u16at(b, at + 32);
        // The three variable parts are checked before the name is read and before at moves past
        // them to the next record.
        if (at + kCentralSize + nameLen + extraLen + commentLen > cdEnd) {
            err = "zip: not a valid zip file";
            return std::nullopt;
        }
        ZipEntry e;
        e.Flags = u16at(b, at + 8);
        e.Method = u16at(b, at + 10);
        e.Crc = u32at(b, at + 16);
        e.CompressedSize = u32at(b, at + 20);
        e.Size = u32at(b, at + 24);
        e.LocalOffset = u32at(b, at + 42);
        e.Name.assign(b.substr(at + kCentralSize, nameLen));
        zip.Entries.push_back(std::move(e));
        at += kCentralSize + nameLen + extraLen + commentLen;
    }
    // Moved only now, because b still views this string during the loop; the names were copied
    // out.
    zip.Bytes = std::move(bytes);
    return zip;
}

std::optional<std::string> readZipEntry(const ZipArchive& zip, const ZipEntry& e, std::string& err,
                                        std::size_t maxSize) {
    std::string_view b = zip.Bytes;
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        err = "zip: " + e.Name + ": " + why;
        return std::nullopt;
    };
    if (e.Flags & 1) return fail("encrypted entries are not supported");
    if (e.Method != 0 && e.Method != 8) return fail("unsupported compression method " + std::to_string(e.Method));
    // Refuses on the declared size before any unpacking; the loop below applies the same cap to
    // what really comes out.
    if (e.Size > maxSize) return fail("entry larger than the " + std::to_string(maxSize >> 20) + " MiB limit");
    if (e.LocalOffset + kLocalSize > b.size() || u32at(b, e.LocalOffset) != kLocalSig)
        return fail("truncated archive");
    // The name and extra lengths are taken from the local header, since its extra field may differ
    // in length from the directory's copy.
    std::uint64_t data = e.LocalOffset + kLocalSize + u16at(b, e.LocalOffset + 26) + u16at(b, e.LocalOffset + 28);
    // Testing data first keeps the subtraction from wrapping around.
    if (data > b.size() || e.CompressedSize > b.size() - data) return fail("truncated archive");
    std::string_view in = b.substr(static_cast<std::size_t>(data), static_cast<std::size_t>(e.CompressedSize));

    std::string out;
    if (e.Method == 0) {
        if (e.CompressedSize != e.Size) return fail("stored entry with two sizes");
        out.assign(in);
    } else {
        z_stream zs{};
        // Negative window bits select raw deflate, as zip entries carry no zlib header or trailer.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return fail("cannot start inflating");
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        zs.avail_in = static_cast<uInt>(in.size());
        char buf[65536];
        int rc = Z_OK;
        // Each pass empties up to 64 KiB into out. Input that ends early makes inflate return
        // Z_BUF_ERROR once it can make no progress, which ends the loop and fails the Z_STREAM_END
        // test.
        while (rc == Z_OK) {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            std::size_t got = sizeof buf - zs.avail_out;
            // Checked before appending, so out never grows past maxSize. This early return has to
            // release the zlib state itself.
            if (out.size() + got > maxSize) {
                inflateEnd(&zs);
                return fail("entry larger than the " + std::to_string(maxSize >> 20) + " MiB limit");
            }
            out.append(buf, got);
        }
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) return fail("truncated or corrupt data");
    }
    if (out.size() != e.Size) return fail("size does not match the directory");
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < out.size()) {
        // crc32 takes a uInt length, so a large entry is fed in pieces of at most 1 GiB; 2.5 GiB
        // would take three. An empty entry skips the loop and must have a checksum of 0.
        uInt chunk = static_cast<uInt>(std::min<std::size_t>(out.size() - done, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + done), chunk);
        done += chunk;
    }
    if (crc != e.Crc) return fail("checksum error");
    return out;
}

// Cuts at the last slash of either kind: "a/b\c.dll" gives "c.dll". A name ending in a slash gives
// an empty string.
std::string baseName(std::string_view name) {
    auto cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

}  // namespace cputune
