// How the web view draws. Compositing through GL pays only with a GPU behind it: on a software
// GL renderer every animation frame recomposites the whole window on the CPU (a pulsing icon
// costs more than a core), while the engine's non-compositing path draws the same page for a
// fraction of that. The choice is made once, before the web view exists.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

enum class RenderingPath {
  EngineDefault,  // a hardware GL renderer: the engine composites as it likes
  NoCompositing,  // no usable hardware GL: draw without compositing
};

// True for renderer strings (GL_RENDERER) of the CPU rasterisers: Mesa's llvmpipe, softpipe
// and swrast, lavapipe (and zink over it), SwiftShader, Windows' Basic Render Driver.
// Hardware names that merely mention LLVM, as AMD's and VMware's do, are not software.
bool isSoftwareRenderer(std::string_view renderer);

// `hasRenderNode` says whether the machine exposes a GPU render device at all; without one no
// GL renderer can be hardware, and `queryRenderer` (costly: it loads a GL driver) is not asked.
// `queryRenderer` answers the renderer string, or nullopt when no GL context can be made.
RenderingPath chooseRenderingPath(bool hasRenderNode,
                                  const std::function<std::optional<std::string>()>& queryRenderer);

}  // namespace tavrin
