/*
 * Checks how the device identifier is derived, stored and accompanied by a device name. The
 * identifier is a keyed hash of the machine id and the profile path, cut to 32 hex digits.
 * derive_device_id picks those two inputs from files and the environment, while device_id keeps a
 * stored identifier and writes a fresh one when it is blank or absent. Tests that write files use
 * a temporary home, and environment variables set here are unset again because the whole process
 * shares them.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "app/signin/device_identity.hpp"
#include "ask_test_env.hpp"

namespace borvix::app {
namespace {

using testing::TempHome;

TEST(SignInDevice, DerivedIdentifier) {
  ASSERT_EQ(kDeviceIdentityLabel.size(), 30u);
  auto a = derive_device_id_from("0123ABCDEF4567890123abcdef456789\n", "/home/ann");
  auto b = derive_device_id_from("  0123abcdef4567890123ABCDEF456789", "/home/ann");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b) << "letter case and white space do not matter";
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  // The same machine with another profile gives another identifier, so two users of one computer
  // are told apart.
  EXPECT_NE(a, derive_device_id_from("0123abcdef4567890123abcdef456789", "/home/bob"));
  EXPECT_FALSE(derive_device_id_from(" \n", "/home/ann"));
  // An id made only of NUL bytes counts as absent, as a blank one does. The explicit length keeps
  // both bytes in the string.
  EXPECT_FALSE(derive_device_id_from(std::string("\0\0", 2), "/home/ann"));

  // The message is the lower-cased id, one NUL and the profile text.
  unsigned char tag[crypto_auth_hmacsha256_BYTES];
  // The length of 4 keeps the NUL that separates id and profile; built from the literal alone, the
  // string would end before it.
  const std::string message("abc\0", 4);
  crypto_auth_hmacsha256_state st;
  // The multi-part form takes a key of any length, while libsodium's one-call form expects 32
  // bytes and the label has 30.
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(kDeviceIdentityLabel.data()), 30);
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&st, tag);
  // The first 16 of the 32 hash bytes give 32 hex digits. The profile is empty here, so the
  // message ends with the separator.
  EXPECT_EQ(derive_device_id_from("ABC", ""), to_hex(tag, 16));
}

TEST(SignInDevice, MachineIdFilesAndProfile) {
  TempHome home;
  auto first = home.root() / "machine-id";
  auto second = home.root() / "dbus-machine-id";
  std::ofstream(second) << "fedcba9876543210fedcba9876543210\n";
  // The first file does not exist yet, so the second one supplies the id. The profile is the home
  // folder as long as USERPROFILE is unset.
  auto derived = derive_device_id({first, second});
  EXPECT_EQ(derived, derive_device_id_from("fedcba9876543210fedcba9876543210", home.root().string()));
  ::setenv("USERPROFILE", "C:\\Users\\ann", 1);
  // When USERPROFILE is set it takes the place of the home folder, so the same machine id gives a
  // different result.
  EXPECT_EQ(derive_device_id({first, second}), derive_device_id_from("fedcba9876543210fedcba9876543210", "C:\\Users\\ann"));
  ::unsetenv("USERPROFILE");
  std::ofstream(first) << std::string(200, 'a');  // longer than an id can be: skipped
  EXPECT_EQ(derive_device_id({first, second}), derived);
  EXPECT_FALSE(derive_device_id({home.root() / "none"}));
}

TEST(SignInDevice, StoredIdentifierIsKept) {
  TempHome home;
  std::string id = device_id();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(testing::read_file(home.config() / "device"), id);
  EXPECT_EQ(device_id(), id);
  home.write_setting("device", "  stored-id \n");
  // A stored identifier is trimmed but need not look like a derived one: nine characters with a
  // hyphen are kept.
  EXPECT_EQ(device_id(), "stored-id");
  home.write_setting("device", "   ");  // blank: made again and written
  std::string fresh = device_id();
  EXPECT_EQ(fresh.size(), 32u);
  EXPECT_EQ(testing::read_file(home.config() / "device"), fresh);
}

TEST(SignInDevice, Name) {
  ::setenv("COMPUTERNAME", "desk", 1);
  EXPECT_EQ(device_name(), "desk");
  ::setenv("COMPUTERNAME", " ", 1);
  ::setenv("HOSTNAME", "box", 1);
  // COMPUTERNAME is asked before HOSTNAME, and a blank value counts as unset, so the search moves
  // on.
  EXPECT_EQ(device_name(), "box");
  ::unsetenv("COMPUTERNAME");
  ::unsetenv("HOSTNAME");
  EXPECT_TRUE(device_name()) << "the kernel's host name stands in";
}

}  // namespace
}  // namespace borvix::app
