// Which machines draw without compositing: those whose GL is a CPU rasteriser, or that have
// no GPU device at all. Renderer strings are as drivers report them.
#include "lib/host/rendering_path.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(RenderingPath, SoftwareRenderersAreToldFromHardwareOnes) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"LLVMPIPE (LLVM 17.0.0, 128 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"swrast", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"zink Vulkan 1.3(lavapipe)", true},
      {"SwiftShader Device (Subzero)", true},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader)",
       true},
      {"D3D12 (Microsoft Basic Render Driver)", true},
      // hardware, though some name the LLVM that compiles their shaders
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"SVGA3D; build: RELEASE;  LLVM;", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"virgl (NVIDIA GeForce GTX 1080)", false},
      {"D3D12 (NVIDIA GeForce RTX 3060)", false},
      {"Apple M2", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software) << c.renderer;
  }
}

TEST(RenderingPath, CompositingStaysOnlyWithAHardwareRenderer) {
  struct Case {
    bool hasRenderNode;
    std::optional<std::string> renderer;
    RenderingPath path;
  };
  const Case cases[] = {
      {true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", RenderingPath::EngineDefault},
      {true, "llvmpipe (LLVM 15.0.6, 256 bits)", RenderingPath::NoCompositing},
      {true, std::nullopt, RenderingPath::NoCompositing},  // no GL context at all
      {true, "", RenderingPath::NoCompositing},
  };
  for (const auto& c : cases) {
    const auto path = chooseRenderingPath(c.hasRenderNode, [&] { return c.renderer; });
    EXPECT_EQ(path, c.path) << c.renderer.value_or("(none)");
  }
}

TEST(RenderingPath, NoGpuDeviceMeansNoCompositingWithoutLoadingAGlDriver) {
  bool asked = false;
  const auto path = chooseRenderingPath(false, [&] {
    asked = true;
    return std::optional<std::string>("NVIDIA GeForce RTX 3060/PCIe/SSE2");
  });
  EXPECT_EQ(path, RenderingPath::NoCompositing);
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace tavrin
