#pragma once
// The policy a served page must send as a header: its meta element's, with
// framing refused, which a meta element cannot do.
#include <gtest/gtest.h>

#include <string>

#include "support/raw_http_client.h"

namespace qs::test {

// What is wrong with the answer's policy headers; empty when nothing is.
inline std::string page_policy_fault(const RawAnswer& page) {
  const std::string open = "http-equiv=\"Content-Security-Policy\" content=\"";
  std::string meta;
  if (const size_t at = page.body.find(open); at != std::string::npos) {
    const size_t start = at + open.size();
    meta = page.body.substr(start, page.body.find('"', start) - start);
  }
  std::string expected = meta;
  if (expected.find("frame-ancestors 'none'") == std::string::npos)
    expected += expected.empty() ? "frame-ancestors 'none'" : "; frame-ancestors 'none'";
  const auto policy = page.header("content-security-policy");
  if (!policy) return "no policy header";
  if (*policy != expected) return "policy header " + *policy + ", not " + expected;
  if (page.header("x-frame-options") != "DENY") return "no X-Frame-Options: DENY";
  // A page that names a manifest must be let load it.
  if (page.body.find("rel=\"manifest\"") != std::string::npos &&
      policy->find("manifest-src 'self'") == std::string::npos)
    return "the page's manifest is refused by its policy";
  return {};
}

}  // namespace qs::test
