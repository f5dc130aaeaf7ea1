/*
 * The engine choices the program makes for its window, callable from C as well, so that a
 * reference window measured against the program (bench/window/bare_window.c) takes exactly the
 * program's, not a copy of them that could drift: the rendering path (rendering_path_gtk.h) and
 * the web process's sandbox. Implemented in rendering_path_gtk.cpp.
 */
#pragma once

#include <webkit2/webkit2.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Before gtk_init: on a machine without a GPU device, GTK and the engine load no GL driver. */
void tavrin_prepare_rendering_path(void);
/* Before the first web view of `context`: its web processes run sandboxed. */
void tavrin_choose_web_processes(WebKitWebContext* context);
/* The settings of the web view, before it is made: compositing off without a hardware GL
 * renderer, the engine's default otherwise. Needs the toolkit initialised. */
void tavrin_apply_rendering_path(WebKitSettings* settings);

#ifdef __cplusplus
}
#endif
