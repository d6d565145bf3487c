// Names and paths from the page, the process list and the disk: the case folding and every check
// that decides whether a name or path may reach a command.
#include "core/core.h"
#include "cputune/cputune.h"
#include "fuzz.h"
#include "guides/guides.h"
#include "profiles/profiles.h"
#include "tweaks/tweaks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = asText(data, size);
    std::string folded = core::foldCase(text);
    FUZZ_CHECK(core::equalFold(text, folded));
    auto safe = core::safeProcName(text);
    FUZZ_CHECK(safe.size() <= 64);
    (void)tweaks::killImageName(text);
    (void)tweaks::checkExePath(text);
    (void)profiles::watchedImageName(text);
    (void)profiles::looksLikeNoise(text);
    (void)profiles::inExcludedFolder(text);
    (void)guides::normGame(text);
    FUZZ_CHECK(core::percentDecode(guides::queryEscape(text), true) == text);
    (void)core::percentDecode(text, false);
    (void)core::u16(text);
    (void)cputune::baseName(text);
    (void)cputune::isCrash(text);
    (void)cputune::failureDetail(core::RunResult{std::string(text), {}});
    return 0;
}
