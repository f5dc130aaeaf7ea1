#include "lib/host/gtk/rendering_path_gtk.h"

#include "lib/host/gtk/engine_choices.h"
#include "lib/host/rendering_path.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::gtk {
namespace {

// A GPU the user's session can reach: a DRM device (Mesa's drivers, and NVIDIA's with its DRM
// module) or NVIDIA's own control device. Without one, GL can only be a CPU rasteriser.
bool lookForGpuDevice() {
  if (g_file_test("/dev/nvidiactl", G_FILE_TEST_EXISTS)) return true;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    const std::string_view entry(name);
    if (entry.starts_with("renderD") || entry.starts_with("card")) found = true;
  }
  g_dir_close(dir);
  return found;
}

// asked before the toolkit starts and again for the web view's settings: one answer for both
bool hasGpuDevice() {
  static const bool found = lookForGpuDevice();
  return found;
}

// The platform EGL uses for the display GTK runs on, and a connection of EGL's own to it, so
// that ending the query cannot touch a display the engine shares with GTK.
std::optional<EGLenum> eglPlatform() {
  GdkDisplay* display = gdk_display_get_default();
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) return EGL_PLATFORM_X11_KHR;
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return EGL_PLATFORM_WAYLAND_KHR;
#endif
  (void)display;
  return std::nullopt;
}

// GL_RENDERER of an OpenGL ES context on the session's display, as the engine would get it;
// nullopt when EGL offers no context there.
std::optional<std::string> queryGlRenderer() {
  const auto platform = eglPlatform();
  if (!platform || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) {
    return std::nullopt;
  }
  EGLDisplay display = eglGetPlatformDisplayEXT(*platform, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  std::optional<std::string> renderer;
  if (eglBindAPI(EGL_OPENGL_ES_API) &&
      epoxy_has_egl_extension(display, "EGL_KHR_no_config_context") &&
      epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (const auto* name = glGetString(GL_RENDERER)) {
          renderer = reinterpret_cast<const char*>(name);
        }
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

}  // namespace

void prepareRenderingPath() {
  if (hasGpuDevice()) return;
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

void applyRenderingPath(WebKitSettings* settings) {
  const auto path = chooseRenderingPath(hasGpuDevice(), queryGlRenderer);
  if (path == RenderingPath::NoCompositing) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_debug("rendering path: %s", path == RenderingPath::NoCompositing
                                    ? "no compositing (no hardware GL renderer)"
                                    : "the engine's default");
}

void chooseWebProcesses(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace tavrin::gtk

extern "C" {

void tavrin_prepare_rendering_path(void) {
  tavrin::gtk::prepareRenderingPath();
}

void tavrin_choose_web_processes(WebKitWebContext* context) {
  tavrin::gtk::chooseWebProcesses(context);
}

void tavrin_apply_rendering_path(WebKitSettings* settings) {
  tavrin::gtk::applyRenderingPath(settings);
}

}  // extern "C"
