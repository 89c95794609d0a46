// first_window TITLE PROGRAM [ARGS...]: starts PROGRAM and prints the
// milliseconds until a top-level window whose title begins with TITLE is
// mapped on the X display, then ends the program. The X server tells the
// moment (MapNotify on the root window), so nothing polls and nothing is
// started while the program starts.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

namespace {

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

bool TitleBegins(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    bool match = std::strncmp(name, title.c_str(), title.size()) == 0;
    XFree(name);
    return match;
}

bool Mapped(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: first_window TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    std::string title = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first_window: no X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    double start = NowMs();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror("first_window: posix_spawnp");
        return 1;
    }
    // A window may be mapped before its title is set, or the other way round:
    // each new window's title changes are watched too.
    Atom wmName = XInternAtom(display, "WM_NAME", False);
    double shown = -1;
    while (shown < 0) {
        XEvent event;
        XNextEvent(display, &event);
        Window window = 0;
        if (event.type == CreateNotify) {
            XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask | StructureNotifyMask);
            continue;
        }
        if (event.type == MapNotify) window = event.xmap.window;
        if (event.type == PropertyNotify && event.xproperty.atom == wmName) window = event.xproperty.window;
        if (window != 0 && Mapped(display, window) && TitleBegins(display, window, title)) shown = NowMs();
    }
    std::printf("%.0f\n", shown - start);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return 0;
}
