/*
 * Measures a window program from outside, as a user meets it, on the X display in $DISPLAY:
 *   - first frame: from exec until the program's window shows drawn content on screen (read back
 *     with XGetImage every 10 ms: a window counts as drawn once at least MIN_DRAWN pixels differ
 *     from its commonest colour, so a blank window of any single colour does not count);
 *   - usable: from exec until its controls are drawn (see PROBE_USABLE_RGB below);
 *   - idle CPU with the window focused, then with another window (the probe's own) on top and
 *     focused: CPU time of the program and all its descendants (web, network, sandbox processes)
 *     from /proc/<pid>/stat over a fixed span, in percent of one core;
 *   - PSS of all those processes (/proc/<pid>/smaps_rollup), with the window focused.
 * Then it closes the window as a window manager would (WM_DELETE_WINDOW) and prints one JSON
 * line. Needs no window manager.
 *
 * With PROBE_USABLE_RGB set (six hex digits), the window counts as usable, and the probe goes
 * on, only once at least PROBE_USABLE_PIXELS pixels (MIN_DRAWN unless set) are within
 * USABLE_TOLERANCE of that colour in each channel: a colour only the program's controls show
 * (their text, say), so that a first frame that only looks like the program (a backdrop drawn
 * before the page is there) is not taken for the controls. Without it the first frame is the
 * usable one.
 *
 * With PROBE_AFTER_FRAME set, that shell command runs once the window is drawn and focused, with
 * the window's id in PROBE_WINDOW, before the idle figures: it brings the program to the state
 * to measure (a user opening a vault, say). Its failure ends the probe with status 1.
 *
 *   window-probe SETTLE_S IDLE_S -- PROGRAM [ARGS...]
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { MIN_DRAWN = 100, MAX_PROCS = 256, USABLE_TOLERANCE = 12 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void sleep_ms(double ms) {
  struct timespec t = {(time_t)(ms / 1e3), (long)((ms - (time_t)(ms / 1e3) * 1e3) * 1e6)};
  nanosleep(&t, NULL);
}

/* ---- the program's processes ---- */

/* a small file of /proc/<pid>/, whole and terminated; 0 when the process is gone */
static int read_proc(int pid, const char* name, char* buf, size_t size) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/%s", pid, name);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(buf, 1, size - 1, f);
  fclose(f);
  buf[n] = 0;
  return 1;
}

/* the fields of /proc/<pid>/stat after the command's name, which may hold anything */
static const char* stat_fields(int pid, char* buf, size_t size) {
  if (!read_proc(pid, "stat", buf, size)) return NULL;
  char* close = strrchr(buf, ')');
  return close ? close + 2 : NULL;
}

static int parent_of(int pid) {
  char buf[1024];
  const char* fields = stat_fields(pid, buf, sizeof buf);
  int ppid = -1;
  if (fields) sscanf(fields, "%*c %d", &ppid);
  return ppid;
}

/* root and every process below it */
static int tree(int root, int* pids) {
  int count = 0;
  pids[count++] = root;
  for (int grew = 1; grew;) {
    grew = 0;
    DIR* proc = opendir("/proc");
    struct dirent* e;
    while ((e = readdir(proc)) && count < MAX_PROCS) {
      int pid = atoi(e->d_name);
      if (pid <= 0) continue;
      int known = 0;
      for (int i = 0; i < count; i++) known |= pids[i] == pid;
      if (known) continue;
      int ppid = parent_of(pid);
      for (int i = 0; i < count && !known; i++) {
        if (pids[i] == ppid) {
          pids[count++] = pid;
          grew = known = 1;
        }
      }
    }
    closedir(proc);
  }
  return count;
}

static double cpu_seconds(int root) {
  int pids[MAX_PROCS];
  int count = tree(root, pids);
  double total = 0;
  for (int i = 0; i < count; i++) {
    char buf[2048];
    const char* fields = stat_fields(pids[i], buf, sizeof buf);
    unsigned long long utime = 0, stime = 0;
    if (fields && sscanf(fields, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                         &stime) == 2)
      total += (double)(utime + stime) / sysconf(_SC_CLK_TCK);
  }
  return total;
}

static double pss_mib(int root) {
  int pids[MAX_PROCS];
  int count = tree(root, pids);
  double kib = 0;
  for (int i = 0; i < count; i++) {
    char buf[4096];
    if (!read_proc(pids[i], "smaps_rollup", buf, sizeof buf)) continue;
    const char* line = strstr(buf, "\nPss:");
    unsigned long value;
    if (line && sscanf(line + 1, "Pss: %lu kB", &value) == 1) kib += value;
  }
  return kib / 1024;
}

static double idle_cpu_percent(int root, double span_ms) {
  double start = cpu_seconds(root), t0 = now_ms();
  sleep_ms(span_ms);
  return (cpu_seconds(root) - start) * 1e5 / (now_ms() - t0);
}

/* ---- the program's window ---- */

static Atom pid_atom;

static long window_pid(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) == Success &&
      data && items == 1)
    pid = *(long*)data;
  if (data) XFree(data);
  return pid;
}

/* the program's mapped top-level window of at least 400 x 300 */
static Window find_window(Display* d, int pid) {
  Window root_return, parent, *children = NULL, found = 0;
  unsigned int n = 0;
  XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n);
  for (unsigned int i = 0; i < n && !found; i++) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (a.width >= 400 && a.height >= 300 && window_pid(d, children[i]) == pid) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

static int compare_u32(const void* a, const void* b) {
  uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
  return (x > y) - (x < y);
}

/* one pixel's RGB; straight from the image's memory in the usual 32-bit layout, since the probe
 * reads the whole window every 10 ms and must not take the CPU the program it watches needs */
static uint32_t pixel_at(XImage* image, int x, int y) {
  if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
    const unsigned char* p = (const unsigned char*)image->data + (long)y * image->bytes_per_line + x * 4;
    return p[0] | p[1] << 8 | (uint32_t)p[2] << 16;
  }
  return XGetPixel(image, x, y) & 0xffffff;
}

/* pixels that differ from the window's commonest colour */
static long drawn_pixels(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return 0;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  long total = (long)a.width * a.height, samples = 0;
  uint32_t* sample = malloc(sizeof(uint32_t) * (total / 7 + 1));
  for (long i = 0; i < total; i += 7) sample[samples++] = pixel_at(image, i % a.width, i / a.width);
  qsort(sample, samples, sizeof *sample, compare_u32);
  uint32_t mode = sample[0];
  long best = 0;
  for (long i = 0, run = 0; i < samples; i++) {
    run = i && sample[i] == sample[i - 1] ? run + 1 : 1;
    if (run > best) best = run, mode = sample[i];
  }
  free(sample);
  long differing = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) differing += pixel_at(image, x, y) != mode;
  XDestroyImage(image);
  return differing;
}

static int near_colour(uint32_t pixel, uint32_t colour) {
  for (int shift = 0; shift < 24; shift += 8) {
    int a = (pixel >> shift) & 0xff, b = (colour >> shift) & 0xff;
    if (a - b > USABLE_TOLERANCE || b - a > USABLE_TOLERANCE) return 0;
  }
  return 1;
}

/* pixels within USABLE_TOLERANCE of `colour` */
static long pixels_near(Display* d, Window w, uint32_t colour) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return 0;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  long count = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) count += near_colour(pixel_at(image, x, y), colour);
  XDestroyImage(image);
  return count;
}

static void focus(Display* d, Window w) {
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 5 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: %s SETTLE_S IDLE_S -- PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  double settle_ms = atof(argv[1]) * 1e3, idle_ms = atof(argv[2]) * 1e3;
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "window-probe: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors); /* windows may vanish while we look */
  pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  const char* usable_rgb = getenv("PROBE_USABLE_RGB");
  const char* usable_pixels = getenv("PROBE_USABLE_PIXELS");
  long usable_count = usable_pixels && *usable_pixels ? atol(usable_pixels) : MIN_DRAWN;
  uint32_t usable_colour = usable_rgb && *usable_rgb ? (uint32_t)strtoul(usable_rgb, NULL, 16) : 0;

  double t0 = now_ms();
  int pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  Window w = 0;
  double first_frame = -1, cpu_to_first_frame = 0, usable = -1;
  while (now_ms() - t0 < 60e3) {
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "window-probe: %s ended before drawing\n", argv[4]);
      return 1;
    }
    if (!w) w = find_window(d, pid);
    if (w && first_frame < 0 && drawn_pixels(d, w) >= MIN_DRAWN) {
      first_frame = now_ms() - t0;
      cpu_to_first_frame = cpu_seconds(pid) * 1e3;
    }
    if (first_frame >= 0 &&
        (!usable_rgb || !*usable_rgb || pixels_near(d, w, usable_colour) >= usable_count)) {
      usable = now_ms() - t0;
      break;
    }
    sleep_ms(10);
  }
  int status = 1, ready = usable >= 0;
  if (!ready) fprintf(stderr, "window-probe: no drawn and usable window within 60 s\n");
  if (ready) {
    focus(d, w);
    const char* after_frame = getenv("PROBE_AFTER_FRAME");
    if (after_frame && *after_frame) {
      char id[32];
      snprintf(id, sizeof id, "%lu", (unsigned long)w);
      setenv("PROBE_WINDOW", id, 1);
      ready = system(after_frame) == 0;
      if (!ready) fprintf(stderr, "window-probe: the command after the first frame failed\n");
    }
  }
  if (ready) {
    sleep_ms(settle_ms);
    double focused = idle_cpu_percent(pid, idle_ms);
    double pss = pss_mib(pid);

    Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0xffffff);
    XMapRaised(d, other);
    XSync(d, False);
    sleep_ms(200);
    focus(d, other);
    sleep_ms(1000);
    double unfocused = idle_cpu_percent(pid, idle_ms);
    XDestroyWindow(d, other);

    printf(
        "{\"firstFrameMs\":%.0f,\"usableMs\":%.0f,\"cpuToFirstFrameMs\":%.0f,"
        "\"cpuFocused\":%.2f,\"cpuUnfocused\":%.2f,\"pssMiB\":%.1f}\n",
        first_frame, usable, cpu_to_first_frame, focused, unfocused, pss);
    fflush(stdout);
    status = 0;
  }

  if (w) {
    XEvent close = {0};
    close.xclient.type = ClientMessage;
    close.xclient.window = w;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &close);
    XSync(d, False);
  }
  for (int i = 0; i < 500 && waitpid(pid, NULL, WNOHANG) != pid; i++) sleep_ms(10);
  kill(-pid, SIGKILL); /* whatever is left of it: helpers that outlived the window */
  waitpid(pid, NULL, WNOHANG);
  XCloseDisplay(d);
  return status;
}
