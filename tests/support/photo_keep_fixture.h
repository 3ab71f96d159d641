#pragma once
// The IPFS daemon stand-in and the HTTPS photo double, started once per
// suite; the photo fetch trusts the double's CA and dials it, with a
// resolver that answers "photos.test" with public addresses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ipfs/keep_url.h"
#include "support/ipfs_daemon_fixture.h"
#include "support/photo_sim.h"

namespace qs::ipfs::test {

// Checked, never dialled: the double stands in for them.
inline const std::vector<std::string> kPublicPhotoAddresses = {"151.101.1.69", "2606:4700::6810:84e5"};

class PhotoKeeping : public IpfsDaemon {
 protected:
  static void SetUpTestSuite() {
    IpfsDaemon::SetUpTestSuite();
    photos_ = new qs::test::PhotoServer();
    photos_ok_ = photos_->start();
  }
  static void TearDownTestSuite() {
    delete photos_;
    photos_ = nullptr;
    IpfsDaemon::TearDownTestSuite();
  }
  void SetUp() override {
    IpfsDaemon::SetUp();
    ASSERT_TRUE(photos_ok_);
    ASSERT_TRUE(photos_->control("reset"));
    resolver_ = std::make_shared<qs::test::ScriptedResolver>();
    resolver_->answer("photos.test", kPublicPhotoAddresses);
    photos_->point_fetch(resolver_);
  }
  void TearDown() override {
    photos_->control("release");
    reset_photo_fetch_for_tests();
    IpfsDaemon::TearDown();
  }

  static inline qs::test::PhotoServer* photos_ = nullptr;
  static inline bool photos_ok_ = false;
  std::shared_ptr<qs::test::ScriptedResolver> resolver_;
};

}  // namespace qs::ipfs::test
