// Steam's libraryfolders.vdf.
#include "fuzz.h"
#include "profiles/profiles.h"

// Takes the input as the library file and requires that no returned path is empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& p : profiles::vdfLibraryPaths(asText(data, size))) FUZZ_CHECK(!p.empty());
    return 0;
}
