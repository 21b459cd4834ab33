// Starts a program and measures the time until its first top-level window is mapped on the X
// display ($DISPLAY), for start-up timing under Xvfb (no window manager: top-level windows are
// children of the root window, whose MapNotify events announce them).
//
// usage: tesmo-launch-timer [--timeout SECONDS] [--class NAME] [--wait-for FILE] [--cpu] -- PROGRAM [ARGS...]
// Prints the milliseconds from just before the program is started to the map of its window
// (with --cpu followed by the processor time, user and system, in milliseconds that the
// program's process had used by then: a figure that a loaded machine's waiting leaves out), then ends the program (SIGTERM, SIGKILL after two seconds). With --wait-for the program is
// left running after the map until FILE exists (a cache it writes in the background, so that
// the next launch finds it), within the same timeout. Exit status 0 when a window was
// mapped, 1 when the program ended or the time ran out first, 2 on wrong use.
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static double nowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// The WM_CLASS of a window ("instance\0class\0"), as one text with the parts split by a space.
static void windowClass(xcb_connection_t* c, xcb_window_t w, char* out, size_t size) {
  out[0] = 0;
  xcb_get_property_cookie_t cookie =
      xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, NULL);
  if (!reply) return;
  int length = xcb_get_property_value_length(reply);
  if (length > 0) {
    size_t n = (size_t)length < size - 1 ? (size_t)length : size - 1;
    memcpy(out, xcb_get_property_value(reply), n);
    out[n] = 0;
    for (size_t i = 0; i + 1 < n; ++i)
      if (out[i] == 0) out[i] = ' ';
  }
  free(reply);
}

// Ends the program and whatever it started (its process group: helpers such as GStreamer's
// plug-in scanner would otherwise run on into the next measurement).
static void endChild(pid_t pid) {
  kill(-pid, SIGTERM);
  int i = 0;
  for (; i < 200; ++i) {
    if (waitpid(pid, NULL, WNOHANG) == pid) break;
    usleep(10000);
  }
  if (i == 200) {
    kill(-pid, SIGKILL);
    waitpid(pid, NULL, 0);
  }
  kill(-pid, SIGKILL);
}

// The processor time (user and system, all threads) the process has used so far, in ms; -1
// when it cannot be read.
static double cpuMs(pid_t pid) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = 0;
  // The command name is in parentheses and may hold spaces: the fields follow its last ')'.
  const char* rest = strrchr(text, ')');
  if (!rest) return -1;
  unsigned long long utime = 0, stime = 0;
  // Fields 3..13 are skipped, 14 and 15 are utime and stime (in clock ticks).
  if (sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1;
  return (double)(utime + stime) * 1000.0 / (double)sysconf(_SC_CLK_TCK);
}

// Waits until `path` exists while the program runs, up to `deadline`: 0 when it came, 1 when
// the time ran out, 2 when the program ended first.
static int waitForFile(const char* path, pid_t pid, double deadline) {
  while (access(path, F_OK) != 0) {
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "launch-timer: the program ended before %s was written\n", path);
      return 2;
    }
    if (nowMs() >= deadline) {
      fprintf(stderr, "launch-timer: %s was not written in time\n", path);
      return 1;
    }
    usleep(20000);
  }
  return 0;
}

int main(int argc, char** argv) {
  double timeoutS = 30;
  const char* wantedClass = NULL;
  const char* waitFor = NULL;
  int withCpu = 0;
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
      timeoutS = atof(argv[++i]);
    } else if (strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
      wantedClass = argv[++i];
    } else if (strcmp(argv[i], "--wait-for") == 0 && i + 1 < argc) {
      waitFor = argv[++i];
    } else if (strcmp(argv[i], "--cpu") == 0) {
      withCpu = 1;
    } else if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "usage: %s [--timeout SECONDS] [--class NAME] [--wait-for FILE] [--cpu] -- PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(NULL, &screenNumber);
  if (xcb_connection_has_error(c)) {
    fprintf(stderr, "launch-timer: cannot open the display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int s = 0; s < screenNumber; ++s) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_void_cookie_t selected = xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_generic_error_t* error = xcb_request_check(c, selected);
  if (error) {
    fprintf(stderr, "launch-timer: cannot watch the root window (another client does?)\n");
    free(error);
    return 2;
  }

  const double start = nowMs();
  pid_t pid = fork();
  if (pid < 0) {
    perror("launch-timer: fork");
    return 2;
  }
  if (pid == 0) {
    setpgid(0, 0);
    // Not xcb_disconnect(): it would shut the socket down for the parent too.
    close(xcb_get_file_descriptor(c));
    execvp(argv[i], argv + i);
    perror("launch-timer: exec");
    _exit(127);
  }
  setpgid(pid, pid);  // also here: whichever of the two runs first

  const int fd = xcb_get_file_descriptor(c);
  for (;;) {
    xcb_generic_event_t* event;
    while ((event = xcb_poll_for_event(c)) != NULL) {
      const double at = nowMs();
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        const xcb_map_notify_event_t* map = (const xcb_map_notify_event_t*)event;
        if (!map->override_redirect) {
          char cls[256];
          windowClass(c, map->window, cls, sizeof cls);
          if (!wantedClass || strstr(cls, wantedClass)) {
            if (withCpu) printf("%.1f %.0f\n", at - start, cpuMs(pid));
            else printf("%.1f\n", at - start);
            fflush(stdout);
            fprintf(stderr, "launch-timer: window 0x%x (%s) mapped after %.1f ms\n", map->window, cls, at - start);
            free(event);
            const int waited = waitFor ? waitForFile(waitFor, pid, start + timeoutS * 1000.0) : 0;
            if (waited == 2) kill(-pid, SIGKILL);  // its helpers, if any are left
            else endChild(pid);
            xcb_disconnect(c);
            return waited == 0 ? 0 : 1;
          }
        }
      }
      free(event);
    }
    if (xcb_connection_has_error(c)) {
      fprintf(stderr, "launch-timer: the display connection broke\n");
      endChild(pid);
      return 1;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      kill(-pid, SIGKILL);
      fprintf(stderr, "launch-timer: the program ended (status %d) before a window was mapped\n", status);
      return 1;
    }
    const double left = timeoutS * 1000.0 - (nowMs() - start);
    if (left <= 0) {
      fprintf(stderr, "launch-timer: no window within %.0f s\n", timeoutS);
      endChild(pid);
      return 1;
    }
    struct pollfd p = {fd, POLLIN, 0};
    // Wakes at least every 50 ms to notice a program that ended.
    if (poll(&p, 1, left < 50 ? (int)left + 1 : 50) < 0 && errno != EINTR) {
      perror("launch-timer: poll");
      endChild(pid);
      return 1;
    }
  }
}
