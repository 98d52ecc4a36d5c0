// Asks the compositor for an xdg-activation token as a launcher does before it
// starts a program, and prints it: `tarno_test_activation_token [APP_ID]`.
// Exits 2 when the compositor offers no xdg_activation_v1, 1 when no token
// came.
#include "bind-global.h"
#include "xdg-activation-v1-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

static char token_text[512];

static void on_done(void* data, struct xdg_activation_token_v1* token, const char* text)
{
    (void)data;
    (void)token;
    snprintf(token_text, sizeof token_text, "%s", text);
}

static const struct xdg_activation_token_v1_listener token_listener = {on_done};

int main(int argc, char** argv)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct xdg_activation_v1* activation = bind_global(display, &xdg_activation_v1_interface, 1);
    if (!activation) {
        fprintf(stderr, "the compositor offers no xdg_activation_v1\n");
        return 2;
    }
    struct xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(token, &token_listener, NULL);
    if (argc > 1)
        xdg_activation_token_v1_set_app_id(token, argv[1]);
    xdg_activation_token_v1_commit(token);
    while (!token_text[0])
        if (wl_display_dispatch(display) < 0)
            return 1;
    printf("%s\n", token_text);
    xdg_activation_token_v1_destroy(token);
    xdg_activation_v1_destroy(activation);
    wl_display_disconnect(display);
    return 0;
}
