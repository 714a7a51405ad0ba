#pragma once
// Whose a folder is. A folder another user owns is never used for what must
// stay private: its owner could read what is put there, and plant what is
// read back. Root can change any folder's mode, so the owner is what decides.
#include <sys/stat.h>

namespace borvix {

// `st` (from lstat or fstat, or stat where a link is acceptable) is a folder
// this user owns.
bool is_own_folder(const struct stat& st);
// ... and closed to group and others.
bool is_private_folder(const struct stat& st);

}  // namespace borvix
