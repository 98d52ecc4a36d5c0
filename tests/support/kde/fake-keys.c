// Types keys into a KWin session the way a keyboard would, through KWin's
// fake-input protocol: `tarno_test_kde_keys press 56 press 47 wait 200
// release 47 release 56` (Linux input key codes, waits in milliseconds).
// Exits 0 once KWin has every event, 2 when KWin offers no fake input to us,
// 1 on a bad argument or a lost connection.
#include "../wayland/bind-global.h"
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static int parse_number(const char* text, long* value)
{
    char* end = NULL;
    *value = strtol(text, &end, 10);
    return end != text && *end == '\0' && *value >= 0 && *value <= 100000;
}

static void pause_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int main(int argc, char** argv)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct org_kde_kwin_fake_input* fake_input = bind_global(display, &org_kde_kwin_fake_input_interface, 4);
    if (!fake_input) {
        fprintf(stderr, "the compositor offers no org_kde_kwin_fake_input\n");
        return 2;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "tarno tests", "types the test's keys");
    for (int i = 1; i < argc; i += 2) {
        long value = 0;
        if (i + 1 >= argc || !parse_number(argv[i + 1], &value)) {
            fprintf(stderr, "expected: press|release|wait NUMBER ...\n");
            return 1;
        }
        if (strcmp(argv[i], "press") == 0 || strcmp(argv[i], "release") == 0) {
            org_kde_kwin_fake_input_keyboard_key(fake_input, (uint32_t)value,
                                                 strcmp(argv[i], "press") == 0 ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                                               : WL_KEYBOARD_KEY_STATE_RELEASED);
            if (wl_display_roundtrip(display) < 0)
                return 1;
        } else if (strcmp(argv[i], "wait") == 0) {
            pause_ms(value);
        } else {
            fprintf(stderr, "unknown step: %s\n", argv[i]);
            return 1;
        }
    }
    org_kde_kwin_fake_input_destroy(fake_input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
