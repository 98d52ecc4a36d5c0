// The one global of an interface the compositor offers, bound for a small
// test client; NULL when the compositor does not offer it in that version.
#pragma once

#include <string.h>
#include <wayland-client.h>

struct bind_wanted
{
    const struct wl_interface* interface;
    uint32_t version;
    void* bound;
};

static void bind_on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t version)
{
    struct bind_wanted* wanted = data;
    if (!wanted->bound && strcmp(interface, wanted->interface->name) == 0 && version >= wanted->version)
        wanted->bound = wl_registry_bind(registry, name, wanted->interface, wanted->version);
}

static void bind_on_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static inline void* bind_global(struct wl_display* display, const struct wl_interface* interface, uint32_t version)
{
    static const struct wl_registry_listener listener = {bind_on_global, bind_on_global_remove};
    struct bind_wanted wanted = {interface, version, NULL};
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &wanted);
    if (wl_display_roundtrip(display) < 0)
        wanted.bound = NULL;
    wl_registry_destroy(registry);
    return wanted.bound;
}
