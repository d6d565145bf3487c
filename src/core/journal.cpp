// The restore journal: one process-wide copy under its own lock, rewritten whole through the
// common store save after every change. The lock is held through the file write so two writes
// never interleave; it is a leaf lock (nothing else is taken under it), which is what lets the
// toggles write an entry while they hold their own lock across the change it guards.
#include <map>
#include <mutex>

#include "core/core.h"
#include "platform/platform.h"

namespace core {

namespace {

const std::string journalFile = "journal.json";

std::mutex journalLock;
Journal journal;
bool writeFailing = false;  // a run of failed writes is told once
// Another running copy owns the journal: this one neither undoes nor writes it.
bool foreignJournal = false;
std::string heldLock;  // the lock file this process holds, once held

std::vector<std::string>& listOf(Journal& j, JournalList list) {
    return list == JournalList::ClosedApps ? j.ClosedApps : j.StoppedServices;
}

// Called with journalLock held.
void saveLocked() {
    if (foreignJournal) return;
    std::string err = saveStore(journalFile, journal);
    if (err.empty()) {
        writeFailing = false;
    } else if (!writeFailing) {
        writeFailing = true;
        warn("TRAXELON: cannot write the restore journal (" + err + "); changes go ahead without it.");
    }
}

}  // namespace

void warn(const std::string& text) { platform::printErrorLine(text); }

Journal loadJournal() {
    Journal fresh;
    // A second copy started while the first runs must not undo the first's boost, nor write over
    // its journal; the lock goes with the process that holds it, however that one ends.
    std::string lockPath = storePath(journalFile + ".lock");
    if (lockPath != heldLock) {
        auto hold = platform::holdFileForLife(lockPath);
        if (hold == platform::FileHold::Held) heldLock = lockPath;
        std::lock_guard lock(journalLock);
        // A lock that cannot be made (an unwritable folder) leaves the journal as a best effort.
        foreignJournal = hold == platform::FileHold::HeldElsewhere;
    }
    if (foreignJournal) {
        warn("TRAXELON: another copy of TRAXELON keeps the restore journal; this one runs without it.");
        std::lock_guard lock(journalLock);
        journal = fresh;
        return fresh;
    }
    auto text = readStoreText(journalFile);
    if (text && !json::decode(*text, fresh).empty()) {
        // A damaged journal is kept for a look, never silently dropped.
        fresh = Journal{};
        std::string path = storePath(journalFile);
        if (platform::renameFile(path, path + ".bad"))
            warn("TRAXELON: the restore journal was damaged; it is kept as " + path + ".bad.");
        else
            warn("TRAXELON: the restore journal was damaged and could not be moved aside; it is ignored.");
    }
    std::lock_guard lock(journalLock);
    journal = fresh;
    return fresh;
}

Journal journalSnapshot() {
    std::lock_guard lock(journalLock);
    return journal;
}

void journalSetPowerScheme(const std::string& guid) {
    std::lock_guard lock(journalLock);
    journal.PowerScheme = guid;
    saveLocked();
}

void journalSetMouse(const std::optional<JournalMouse>& mouse) {
    std::lock_guard lock(journalLock);
    journal.Mouse = mouse;
    saveLocked();
}

void journalAdd(JournalList list, const std::vector<std::string>& items) {
    if (items.empty()) return;
    std::lock_guard lock(journalLock);
    auto& l = listOf(journal, list);
    l.insert(l.end(), items.begin(), items.end());
    saveLocked();
}

void journalRemove(JournalList list, const std::vector<std::string>& items) {
    if (items.empty()) return;
    // One occurrence per item, so entries a concurrent run added meanwhile stay.
    std::map<std::string, int> drop;
    for (const auto& i : items) ++drop[i];
    std::lock_guard lock(journalLock);
    auto& l = listOf(journal, list);
    std::vector<std::string> kept;
    kept.reserve(l.size());
    for (auto& e : l) {
        auto it = drop.find(e);
        if (it != drop.end() && it->second > 0) --it->second;
        else kept.push_back(std::move(e));
    }
    l = std::move(kept);
    saveLocked();
}

}  // namespace core
