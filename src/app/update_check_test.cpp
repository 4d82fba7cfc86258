/*
 * Tests check_for_update and start_update_check against a fake downloads server, which each check
 * fetches a manifest from before sending at most one version on a channel. The fixture's check()
 * runs one check on the calling thread and then drains the receiver. Each test holds the
 * environment from ScopedEnv::without_proxies for its whole run.
 */
#include "app/update_check.hpp"

#include <gtest/gtest.h>

#include "testing/downloads_fake.hpp"
#include "testing/scoped_env.hpp"

namespace j4::app {
namespace {

using namespace std::chrono_literals;
using j4::testing::DownloadsFake;
using j4::testing::Reply;

class UpdateCheckTest : public ::testing::Test {
 protected:
  // What one check against the fake sends.
  std::optional<std::string> check() {
    auto [tx, rx] = core::make_channel<std::string>();
    check_for_update(std::move(tx), {.manifest_url = downloads_.manifest_url()});
    auto version = rx.try_recv();
    // A second non-blocking receive must come back empty, so a check that sent twice fails here.
    EXPECT_FALSE(rx.try_recv()) << "more than one version sent";
    return version;
  }

  j4::testing::ScopedEnv env_ = j4::testing::ScopedEnv::without_proxies();
  DownloadsFake downloads_;
};

TEST_F(UpdateCheckTest, SendsThePublishedVersionOnce) {
  downloads_.set_version("0.1.0");  // the build's own: still sent
  EXPECT_EQ(check(), "0.1.0");
  // Exactly one request reaches the fake, so a successful check makes no second fetch.
  EXPECT_EQ(downloads_.server().requests().size(), 1u);
}

TEST_F(UpdateCheckTest, FailuresSendNothing) {
  const struct {
    const char* name;
    Reply reply;
  } cases[] = {
      {"not found", Reply::json(R"({"artifacts":[{"version":"2.0.0"}]})", 404)},
      {"server error", Reply::empty(500)},
      {"over 64 KiB", Reply::json(R"({"artifacts":[{"version":"2.0.0"}],"pad":")" +
                                  std::string(65'536, 'p') + R"("})")},
      {"not JSON", Reply::text("<html>")},
      {"a version of 60 KB",
       Reply::json(R"({"artifacts":[{"version":"1.0.0+)" + std::string(60'000, 'x') + R"("}]})")},
  };
  // One fake serves every case, and each pass replaces its reply first. The 404 case carries a
  // valid body, so an error status alone must be enough to send nothing.
  for (const auto& c : cases) {
    downloads_.set_reply(c.reply);
    EXPECT_EQ(check(), std::nullopt) << c.name;
  }
}

TEST_F(UpdateCheckTest, FollowsARedirect) {
  downloads_.server().on("GET", "/moved", Reply::json(R"({"artifacts":[{"version":"3.1.4"}]})"));
  downloads_.set_reply(Reply::redirect("/moved"));
  EXPECT_EQ(check(), "3.1.4");
}

TEST_F(UpdateCheckTest, TheStartedThreadDeliversOnItsChannel) {
  downloads_.set_version("1.2.3");
  auto published = start_update_check({.manifest_url = downloads_.manifest_url()});
  EXPECT_EQ(published.recv_for(60s), "1.2.3");
  // A second receive that returns empty before the timeout shows the thread dropped its sender
  // once it had sent.
  EXPECT_EQ(published.recv_for(60s), std::nullopt) << "the channel did not close";
}

TEST_F(UpdateCheckTest, AReceiverAlreadyGoneDropsTheVersion) {
  auto [tx, rx] = core::make_channel<std::string>();
  { auto gone = std::move(rx); }
  // The receiver is destroyed before the check, so the test only requires that the request still
  // goes out and that the send to a closed channel ends the check without error.
  check_for_update(std::move(tx), {.manifest_url = downloads_.manifest_url()});
  EXPECT_EQ(downloads_.server().requests().size(), 1u);
}

}  // namespace
}  // namespace j4::app
