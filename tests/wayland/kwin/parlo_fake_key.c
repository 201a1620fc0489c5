/* Keys for a headless KWin through its fake-input interface, which KWin offers only to programs
   a desktop entry lists. Arguments, in order: +CODE presses, -CODE releases (evdev codes),
   wMS waits MS milliseconds, @FILE appends to FILE each later key's code and when it was sent
   (CLOCK_MONOTONIC nanoseconds), for a benchmark's clock. Exit 3 when KWin does not offer the
   interface to this program. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "fake-input-client.h"

static struct org_kde_kwin_fake_input *input;

static void announce(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                     uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void withdraw(void *data, struct wl_registry *registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener listener = {announce, withdraw};

int main(int argc, char **argv) {
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 2;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, NULL);
    wl_display_roundtrip(display);
    if (!input) {
        fprintf(stderr, "fake input is not offered to this program\n");
        wl_registry_destroy(registry);
        wl_display_disconnect(display);
        return 3;
    }
    org_kde_kwin_fake_input_authenticate(input, "parlo tests", "keys for a test");
    FILE *times = NULL;
    for (int i = 1; i < argc; ++i) {
        const long value = strtol(argv[i] + 1, NULL, 10);
        if (argv[i][0] == '@') {
            if (times) fclose(times);
            times = fopen(argv[i] + 1, "a");
        } else if (argv[i][0] == 'w') {
            wl_display_roundtrip(display);
            struct timespec pause = {value / 1000, (value % 1000) * 1000000L};
            nanosleep(&pause, NULL);
        } else {
            struct timespec sent;
            clock_gettime(CLOCK_MONOTONIC, &sent);
            org_kde_kwin_fake_input_keyboard_key(input, (uint32_t)value, argv[i][0] == '+' ? 1 : 0);
            wl_display_flush(display);
            if (times) fprintf(times, "%s %lld\n", argv[i], (long long)sent.tv_sec * 1000000000LL + sent.tv_nsec);
        }
    }
    if (times) fclose(times);
    org_kde_kwin_fake_input_destroy(input);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
