/*
 * Judges folder ownership and privacy from stat data already fetched.
 */
#include "borvix/common/own_folder.hpp"

#include <unistd.h>

namespace borvix {

bool is_own_folder(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == ::getuid(); }

// Mode 0700 passes; 0750 does not.
bool is_private_folder(const struct stat& st) { return is_own_folder(st) && (st.st_mode & 077) == 0; }

}  // namespace borvix
