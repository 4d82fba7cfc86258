#include "peer/clipboard_backend_xcb.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "peer/clipboard_read_xcb.hpp"
#include "testing/clipboard_manager_fake.hpp"
#include "testing/hang_bound.hpp"
#include "testing/private_xvfb.hpp"
#include "testing/xcb_test_owner.hpp"

namespace j4::peer {
namespace {

namespace mw = core::mesh_worker;
using core::mesh::MeshErrorCode;
using j4::testing::OfferedTarget;
using j4::testing::XcbTestOwner;
using j4::testing::XcbTestOwnerOptions;

core::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(XcbClipboardProbe, WithoutAnXDisplayTheSessionDecidesTheKind) {
  const struct {
    std::map<std::string, std::string> env;
    mw::ClipboardProbe probe;
  } cases[] = {
      {{}, {mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"}},
      {{{"DISPLAY", ""}}, {mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"}},
      {{{"WAYLAND_DISPLAY", "wayland-0"}},
       {mw::ClipboardProbeKind::Unsupported, "clipboard_unsupported_compositor"}},
      {{{"DISPLAY", "not a display"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {mw::ClipboardProbeKind::Unavailable, "clipboard_no_display_server"}},
  };
  for (const auto& c : cases) {
    auto backend = make_xcb_clipboard_backend(env_of(c.env));
    EXPECT_EQ(backend->probe(), c.probe);
    EXPECT_EQ(backend->read_text().error(), MeshErrorCode::ClipboardNoDisplayServer);
    EXPECT_EQ(backend->write_text({}).error(), MeshErrorCode::ClipboardNoDisplayServer);
  }
}

class XcbClipboardTest : public ::testing::Test {
 protected:
  std::unique_ptr<ClipboardBackend> backend(XcbClipboardOptions options = affordable()) {
    return make_xcb_clipboard_backend(env_of({{"DISPLAY", xvfb_.display()}}), options);
  }

  // The owners here answer as soon as they are scheduled, which on a busy
  // machine running the race checks can be seconds: the tests of what the
  // clipboard holds wait as long as that takes.
  static XcbClipboardOptions affordable() {
    XcbClipboardOptions options;
    options.read.answer_timeout = j4::testing::kHangBound;
    options.read.total_timeout = 2 * j4::testing::kHangBound;  // a whole INCR transfer
    options.answer_timeout = j4::testing::kHangBound;
    return options;
  }

  // Short answer waits, for the cases of an answer withheld, which wait them out.
  static XcbClipboardOptions quick() {
    XcbClipboardOptions options;
    options.read.answer_timeout = std::chrono::milliseconds(300);
    return options;
  }

  static XcbTestOwnerOptions offering(std::vector<OfferedTarget> targets,
                                      std::set<std::string> unlisted = {},
                                      bool answer_targets = true) {
    XcbTestOwnerOptions options;
    options.targets = std::move(targets);
    options.unlisted = std::move(unlisted);
    options.answer_targets = answer_targets;
    return options;
  }

  std::unique_ptr<XcbTestOwner> own(std::vector<OfferedTarget> targets) {
    XcbTestOwnerOptions options;
    options.targets = std::move(targets);
    return std::make_unique<XcbTestOwner>(xvfb_.display(), std::move(options));
  }

  j4::testing::PrivateXvfb xvfb_;
};

TEST_F(XcbClipboardTest, ADisplayIsAvailableWithOrWithoutAnOwner) {
  EXPECT_EQ(backend()->probe(), (mw::ClipboardProbe{mw::ClipboardProbeKind::Available, {}}));
  auto owner = own({{"image/png", "\x89PNG", "image/png"}});
  EXPECT_EQ(backend()->probe().kind, mw::ClipboardProbeKind::Available);
}

TEST_F(XcbClipboardTest, ReadsTheTextThroughUtf8String) {
  auto owner = own({{"UTF8_STRING", "Olá, malha — ✓"}});
  auto text = backend()->read_text();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "Olá, malha — ✓");
  EXPECT_EQ(text->mime, "text/plain;charset=utf-8");
  EXPECT_FALSE(text->exclude_from_monitor);
  EXPECT_EQ(text->can_include_in_history, std::nullopt);
  EXPECT_EQ(text->can_upload_to_cloud, std::nullopt);
  EXPECT_EQ(owner->requested(), (std::vector<std::string>{"TARGETS", "UTF8_STRING"}));
}

TEST_F(XcbClipboardTest, ThePrivacyMarkersAreTargetNamesMatchedExactly) {
  const struct {
    const char* name;
    std::vector<OfferedTarget> markers;
    bool exclude;
    std::optional<bool> history;
    std::optional<bool> cloud;
  } cases[] = {
      {"exclusion marker",
       {{"ExcludeClipboardContentFromMonitorProcessing", ""}},
       true,
       std::nullopt,
       std::nullopt},
      {"history marker", {{"CanIncludeInClipboardHistory", "1"}}, false, false, std::nullopt},
      {"cloud marker", {{"CanUploadToCloudClipboard", "1"}}, false, std::nullopt, false},
      {"password manager hint",
       {{"x-kde-passwordManagerHint", "secret"}},
       true,
       std::nullopt,
       std::nullopt},
      {"another hint",
       {{"x-kde-passwordManagerHint", "public"}},
       false,
       std::nullopt,
       std::nullopt},
      {"names in another case",
       {{"excludeclipboardcontentfrommonitorprocessing", ""},
        {"CanIncludeInClipboardHistory ", ""},
        {"X-KDE-PASSWORDMANAGERHINT", "secret"}},
       false,
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto targets = c.markers;
    targets.push_back({"UTF8_STRING", "hunter2"});
    auto owner = own(targets);
    auto text = backend()->read_text();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "hunter2");
    EXPECT_EQ(text->exclude_from_monitor, c.exclude);
    EXPECT_EQ(text->can_include_in_history, c.history);
    EXPECT_EQ(text->can_upload_to_cloud, c.cloud);
  }
}

TEST_F(XcbClipboardTest, NoTextIsAnEmptyClipboard) {
  EXPECT_EQ(backend()->read_text().error(), MeshErrorCode::ClipboardEmpty);  // no owner

  auto image = own({{"image/png", "\x89PNG", "image/png"}});
  EXPECT_EQ(backend()->read_text().error(), MeshErrorCode::ClipboardEmpty);
  EXPECT_EQ(image->requested(), std::vector<std::string>{"TARGETS"});
  image.reset();

  auto broken = own({{"UTF8_STRING", "caf\xc3"}});
  EXPECT_EQ(backend()->read_text().error(), MeshErrorCode::ClipboardEmpty);
}

TEST_F(XcbClipboardTest, TextIsReadFromOwnersWhoseTargetsLackUtf8String) {
  const struct {
    const char* name;
    XcbTestOwnerOptions owner;
    std::string text;
    std::vector<std::string> requested;
  } cases[] = {
      // As xsel lists its text: TEXT and STRING, yet UTF8_STRING is served.
      {"UTF8_STRING served but not listed",
       offering(
           {{"TEXT", "Ol\xe1", "STRING"}, {"STRING", "Ol\xe1", "STRING"}, {"UTF8_STRING", "Olá ✓"}},
           {"UTF8_STRING"}),
       "Olá ✓",
       {"TARGETS", "UTF8_STRING"}},
      {"STRING alone, in Latin-1",
       offering({{"STRING", "caf\xe9 \xbd\n\tfim", "STRING"}}),
       "café ½\n\tfim",
       {"TARGETS", "(unoffered)", "STRING"}},
      {"STRING alone, without TARGETS",
       offering({{"STRING", "caf\xe9", "STRING"}}, {}, /*answer_targets=*/false),
       "café",
       {"TARGETS", "(unoffered)", "STRING"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XcbTestOwner owner(xvfb_.display(), c.owner);
    const auto text = backend()->read_text();
    EXPECT_EQ(text.value_or(ClipboardText{}).text, c.text);
    EXPECT_EQ(owner.requested(), c.requested);
  }
}

TEST_F(XcbClipboardTest, AnOwnerThatNeverAnswersIsWaitedForOnlySoLong) {
  for (const char* withheld : {"TARGETS", "UTF8_STRING"}) {
    SCOPED_TRACE(withheld);
    XcbTestOwnerOptions options;
    options.targets = {{"UTF8_STRING", "text"}};
    options.withheld = {withheld};
    XcbTestOwner owner(xvfb_.display(), options);
    EXPECT_EQ(backend(quick())->read_text().error(), MeshErrorCode::ClipboardEmpty);
  }
}

TEST_F(XcbClipboardTest, AnOwnerThatRefusesTargetsIsStillAskedForText) {
  XcbTestOwnerOptions options;
  options.targets = {{"UTF8_STRING", "plain"}};
  options.answer_targets = false;
  XcbTestOwner owner(xvfb_.display(), options);
  auto text = backend()->read_text();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text, "plain");
}

TEST_F(XcbClipboardTest, LargeTextsArriveByIncr) {
  std::string large;
  for (int i = 0; large.size() < 3 * 1024 * 1024; ++i) large += "linha " + std::to_string(i) + "\n";
  XcbTestOwnerOptions options;
  options.targets = {{"UTF8_STRING", large}};
  options.incr_chunk = 64 * 1024;
  XcbTestOwner owner(xvfb_.display(), options);
  auto text = backend()->read_text();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text.size(), large.size());
  EXPECT_TRUE(text->text == large);

  // Past the size limit the transfer is given up.
  XcbClipboardOptions small = affordable();
  small.read.max_bytes = 1024 * 1024;
  EXPECT_EQ(backend(small)->read_text().error(), MeshErrorCode::ClipboardEmpty);
}

TEST_F(XcbClipboardTest, AWrittenTextIsServedWithoutMarkersUntilAnotherOwnerComes) {
  ClipboardText content;
  content.text = "enviado — ok";
  content.exclude_from_monitor = true;
  content.can_include_in_history = false;
  ASSERT_TRUE(backend()->write_text(content));
  auto read = backend()->read_text();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "enviado — ok");
  EXPECT_FALSE(read->exclude_from_monitor);
  EXPECT_EQ(read->can_include_in_history, std::nullopt);

  content.text = "segundo";
  ASSERT_TRUE(backend()->write_text(content));
  EXPECT_EQ(backend()->read_text()->text, "segundo");

  auto other = own({{"UTF8_STRING", "de outro programa"}});
  EXPECT_EQ(backend()->read_text()->text, "de outro programa");
}

TEST_F(XcbClipboardTest, AWriteIsHandedToAClipboardManager) {
  j4::testing::FakeClipboardManager manager(xvfb_.display());
  ClipboardText content;
  content.text = "guardado pelo gerenciador";
  ASSERT_TRUE(backend()->write_text(content));
  EXPECT_EQ(manager.save_requests(), 1);
  EXPECT_EQ(manager.saved(), std::vector<std::string>{"guardado pelo gerenciador"});
}

TEST_F(XcbClipboardTest, AManagerThatNeverAnswersDoesNotFailTheWrite) {
  j4::testing::FakeClipboardManager manager(xvfb_.display(), /*answers=*/false);
  ClipboardText content;
  content.text = "ainda aqui";
  // Long enough for the owner's own steps on a busy machine; the manager's
  // silence is then waited out once.
  auto options = affordable();
  options.answer_timeout = std::chrono::seconds(3);
  ASSERT_TRUE(backend(options)->write_text(content));
  EXPECT_EQ(manager.save_requests(), 1);
  EXPECT_EQ(backend()->read_text()->text, "ainda aqui");
}

}  // namespace
}  // namespace j4::peer
