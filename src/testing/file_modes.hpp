#pragma once
// File permission helpers for tests of what the code creates.
//
// The mode a file gets depends on the process umask as well as on the code, so
// a test of the code's own modes sets the umask itself, most permissively:
//
//   const ScopedUmask permissive(0);
//   create_things(dir);
//   EXPECT_EQ(mode_text(dir / "private"), "0700");

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace j4::testing {

// Sets the process umask for the life of the object and restores the previous
// one after. The umask is process-wide: no other thread of the test program
// may create files meanwhile.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

// The permission bits of what `path` names (links not followed) as four octal
// digits ("0600"), or "missing" when nothing is there.
std::string mode_text(const std::filesystem::path& path);

// A user id that is not the test program's: nobody (65534), or 65533 when
// the tests run as nobody.
uid_t another_user_id();

// Gives what `path` names (a link itself, not its target) to
// another_user_id(). False when this process may not (only root may give a
// file away): the test then skips the case.
bool give_to_another_user(const std::filesystem::path& path);

}  // namespace j4::testing
