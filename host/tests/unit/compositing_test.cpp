// The drawing policy's start-up environment: drawing by the CPU keeps the toolkit and the web
// view away from OpenGL, unless the environment already says otherwise.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "shell/compositing.h"

namespace tillora::shell {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "<unset>";
}

class CompositingEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("GDK_GL");
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  }
  void TearDown() override { set_compositing(Compositing::cpu); }
};

TEST_F(CompositingEnvironment, CpuDrawingTurnsOffTheToolkitsAndTheWebViewsGl) {
  set_compositing(Compositing::cpu);
  prepare_compositing_environment();
  EXPECT_EQ(env("GDK_GL"), "disable");
  EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
}

TEST_F(CompositingEnvironment, SettingsAlreadyInTheEnvironmentAreKept) {
  setenv("GDK_GL", "always", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "0", 1);
  set_compositing(Compositing::cpu);
  prepare_compositing_environment();
  EXPECT_EQ(env("GDK_GL"), "always");
  EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), "0");
}

TEST_F(CompositingEnvironment, GlDrawingLeavesTheEnvironmentAlone) {
  set_compositing(Compositing::gl);
  prepare_compositing_environment();
  EXPECT_EQ(env("GDK_GL"), "<unset>");
  EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), "<unset>");
}

}  // namespace
}  // namespace tillora::shell
