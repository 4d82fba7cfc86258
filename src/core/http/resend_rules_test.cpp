#include "core/http/resend_rules.hpp"

#include <gtest/gtest.h>

namespace j4::core::http {
namespace {

TEST(MayResend, OnlyIdempotentMethodsByTheirExactNames) {
  struct Case {
    const char* method;
    bool resend;
  };
  for (const Case& c : {
           Case{"GET", true},
           Case{"HEAD", true},
           Case{"OPTIONS", true},
           Case{"TRACE", true},
           Case{"PUT", true},
           Case{"DELETE", true},
           Case{"POST", false},
           Case{"PATCH", false},
           Case{"CONNECT", false},
           Case{"PROPFIND", false},
           Case{"get", false},  // methods are case-sensitive: an unknown one
           Case{"", false},
       }) {
    EXPECT_EQ(may_resend(c.method), c.resend) << c.method;
  }
}

TEST(RefusedResendDetail, KeepsWhatLibcurlRecordedOrSaysTheReplyWasEmpty) {
  EXPECT_EQ(refused_resend_detail(""), "Empty reply from server");
  EXPECT_EQ(refused_resend_detail("Recv failure: Connection reset by peer"),
            "Recv failure: Connection reset by peer");
}

}  // namespace
}  // namespace j4::core::http
