#include "testing/fake_programs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/setup_failure.hpp"

namespace j4::testing {

FakePrograms::FakePrograms(bool only) {
  std::string path = dir_.path().string();
  const char* found = std::getenv("PATH");
  if (!only && found != nullptr && *found != '\0') path += std::string(":") + found;
  env_.set("PATH", path);
}

std::filesystem::path FakePrograms::add(std::string_view name, std::string_view body) {
  const std::filesystem::path target = dir_.file(name);
  const std::string content = "#!/bin/sh\n" + std::string(body) + "\n";
  // Close-on-exec: a child forked by another thread while the script is being
  // written would otherwise hold it open for writing, and starting it would
  // then fail with "Text file busy".
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) setup_failed("creating a fake program");
  const bool written =
      ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  if (!written) setup_failed("writing a fake program");
  return target;
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace j4::testing
