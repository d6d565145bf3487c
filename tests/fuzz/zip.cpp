// A zip from the Downloads folder: the central directory, then every entry's contents.
#include "cputune/cputune.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string err;
    auto zip = cputune::openZip(std::string(asText(data, size)), err);
    if (!zip) {
        FUZZ_CHECK(!err.empty());
        return 0;
    }
    for (const auto& e : zip->Entries) {
        (void)cputune::isEngineFile(cputune::baseName(e.Name));
        std::string entryErr;
        auto body = cputune::readZipEntry(*zip, e, entryErr, 1u << 20);
        FUZZ_CHECK(body.has_value() != !entryErr.empty());
        if (body) FUZZ_CHECK(body->size() == e.Size);
    }
    return 0;
}
