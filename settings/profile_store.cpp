// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/profile_store.h"

#include "platform/profile/private_profile.h"

#include <atomic>

namespace ondrava {
namespace {

// CurrentProfileStore hands out whichever store the atomic pointer names, at first this
// file-backed object; SetProfileStore only swaps that pointer and owns nothing.
FileProfileStore fileStore;
std::atomic<ProfileStore*> currentStore{&fileStore};

} // namespace

std::string FileProfileStore::Get(const std::string& section, const std::string& key,
                                  const std::string& defaultValue, const std::string& path) {
    return GetPrivateProfileString(section, key, defaultValue, path);
}

bool FileProfileStore::Write(const std::string& section, const std::string& key,
                             const std::string& value, const std::string& path) {
    return WritePrivateProfileString(section, key, value, path);
}

ProfileStore& CurrentProfileStore() {
    return *currentStore.load();
}

void SetProfileStore(ProfileStore* store) {
    // A null argument falls back to the file store, so the pointer is never null and
    // CurrentProfileStore can dereference it unchecked.
    currentStore.store(store ? store : &fileStore);
}

} // namespace ondrava
