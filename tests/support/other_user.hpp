#pragma once
// For tests of what another user can and cannot do to the program: runs this
// test program again as a user who is neither root nor the owner of anything
// the test made (nobody, 65534). Needs root, as becoming another user does.
#include <string>
#include <vector>

namespace borvix::testing {

inline constexpr unsigned kOtherUid = 65534;

struct OtherUserRun {
  int exit_code = -1;  // -1 when it could not be started
  std::string output;  // standard output and error together
};

// Whether this process may become another user.
bool can_become_other_user();

// Runs this program (/proc/self/exe) as kOtherUid with `args`, and with
// `environment` ("NAME=value") added to this process's own.
OtherUserRun run_self_as_other_user(const std::vector<std::string>& args, const std::vector<std::string>& environment);

}  // namespace borvix::testing
