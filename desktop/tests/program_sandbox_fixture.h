// What the tests that run the desktop program as a process share: a registry of their own with
// the libraries the program creates registered, and the stand-in server with the sample
// knowledge base, reached through a shortcut file in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace zelvo::desktop {

class ProgramSandboxTest : public ::testing::Test {
 protected:
  static zelvo::kbserver::ServerOptions Sample() {
    zelvo::kbserver::ServerOptions options;
    options.seed_sample = true;
    return options;
  }
  ProgramSandboxTest() : server_(Sample()) {}

  void SetUp() override {
    for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH, ZXMLDGM_PATH,
                                ZDIAGRAM_PATH, ZGRAPHIC_PATH, ZCTLDGM_PATH, ZSECURITY_PATH})
      ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library));
  }

  const std::string& folder() const { return sandbox_.folder(); }
  /// A shortcut file to the server, muestra.zkb in the test's folder: its path.
  std::string SampleShortcut() const {
    const std::string path = folder() + "/muestra.zkb";
    std::ofstream(path) << "<KnowledgeBase href='" << server_.BaseUrl() << "'></KnowledgeBase>";
    return path;
  }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::kbserver::KbServer server_;
};

}  // namespace zelvo::desktop
